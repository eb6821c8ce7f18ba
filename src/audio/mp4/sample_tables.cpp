/*
 * Collects the sample tables of one "stbl" payload as views, without copying entries. Each table's
 * count is checked against its box before the view is kept, which is what lets SampleReader index
 * the entries without further bounds checks. Problems do not stop the caller: the first one is
 * stored in `error`, and Track::sample_count() and SampleReader then treat the track as having no
 * usable samples.
 */
#include "audio/mp4/sample_tables.hpp"

#include "audio/mp4/box_walker.hpp"
#include "audio/mp4/fields.hpp"

namespace quorvale::audio::mp4 {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Checks that a table's entries fit its box; returns the entries.
std::optional<Bytes> table_entries(Fields& fields, std::uint64_t count, std::uint64_t entry_size) {
    // Dividing bounds the product by the bytes left, so the cast below loses nothing. With 20
    // bytes left and entries of 8, two fit and three do not; bytes after the last entry are
    // allowed.
    if (count > fields.left() / entry_size) {
        return std::nullopt;
    }
    return fields.take(static_cast<std::size_t>(count * entry_size));
}

// The entries of a table that starts with their count; none when the count or the entries do not fit.
std::optional<Bytes> counted_entries(Fields& fields, std::uint64_t entry_size) {
    const std::uint32_t count = fields.u32();
    auto entries = table_entries(fields, count, entry_size);
    // Catches a box too short for the count itself. A count of 0 is fine and gives an empty view,
    // not none.
    if (!fields.ok()) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace

SampleTables parse_sample_tables(Bytes stbl, std::size_t file_size) {
    SampleTables tables;
    // Keeps the first message only; later failures are mostly of less use once one table is
    // broken.
    const auto fail = [&tables](std::string text) {
        if (!tables.error) {
            tables.error = std::move(text);
        }
    };
    // Set before a table is checked, so a broken first table is not replaced by a later one of its
    // kind. `has_sizes` does the same for sizes.
    bool seen_durations = false, seen_offsets = false, seen_runs = false, seen_chunks = false;
    BoxWalker walker(stbl);
    while (true) {
        auto next = walker.next();
        if (!next) {
            fail(std::string(next.error().text()));
            // Without a readable header the next box cannot be found, so the walk ends with the
            // tables gathered so far.
            break;
        }
        if (!*next) {
            break;
        }
        const BoxHeader& box = **next;
        Fields fields(payload_in(stbl, box));
        const std::uint8_t version = fields.u8();
        fields.skip(3);
        const std::string type = to_string(box.type);
        // Both size formats share one slot: whichever comes first counts.
        if ((type == "stsz" || type == "stz2") && !tables.has_sizes) {
            tables.has_sizes = true;
            std::optional<Bytes> entries;
            if (type == "stsz") {
                tables.constant_size = fields.u32();
                tables.count = fields.u32();
                // A shared size means no entries follow. The empty view stands for a present
                // table, so the check below does not take it for a truncated one.
                entries = tables.constant_size != 0 ? Bytes() : table_entries(fields, tables.count, 4);
                // Samples of one size must all fit in the file, which also bounds any walk over them.
                if (tables.constant_size != 0 && tables.count > file_size / tables.constant_size) {
                    // In a file of 1000 bytes, samples of 100 bytes may number 10 but not 11.
                    fail("sample sizes exceed the file");
                    continue;
                }
            } else {
                fields.skip(3);
                tables.size_bits = fields.u8();
                tables.count = fields.u32();
                // SampleReader::step() takes any width other than 32, 16 or 8 as 4 bits, so other
                // values must be stopped here.
                if (tables.size_bits != 4 && tables.size_bits != 8 && tables.size_bits != 16) {
                    fail("invalid compact sample size field");
                    continue;
                }
                // Rounds up to whole bytes: five 4-bit sizes take (20 + 7) / 8 = 3 bytes, the last
                // half unused. The product is widened because a large count times 16 exceeds 32
                // bits.
                const std::uint64_t bytes =
                    (static_cast<std::uint64_t>(tables.count) * tables.size_bits + 7) / 8;
                entries = table_entries(fields, bytes, 1);
            }
            if (!fields.ok() || !entries) {
                fail("truncated sample size table");
                continue;
            }
            tables.sizes = *entries;
        } else if (type == "stts" && !seen_durations) {
            seen_durations = true;
            const auto entries = counted_entries(fields, 8);
            if (!entries) {
                fail("truncated time-to-sample table");
                continue;
            }
            tables.durations = *entries;
        } else if (type == "ctts" && !seen_offsets) {
            seen_offsets = true;
            // Version 1 stores the offsets as signed numbers; the flag tells step() whether large
            // values are negative or need clamping.
            tables.signed_offsets = version == 1;
            const auto entries = counted_entries(fields, 8);
            if (!entries) {
                fail("truncated composition offset table");
                continue;
            }
            tables.offsets = *entries;
        } else if (type == "stsc" && !seen_runs) {
            seen_runs = true;
            const auto entries = counted_entries(fields, 12);
            if (!entries) {
                fail("truncated sample-to-chunk table");
                continue;
            }
            // locate_chunk() subtracts 1 from these numbers and only moves forward through the
            // runs, so they must start at 1 and strictly increase. First chunks 1, 4, 4 fail at
            // the third entry, since 4 is not above 4.
            std::uint32_t previous = 0;
            for (std::size_t at = 0; at < entries->size(); at += 12) {
                const std::uint32_t first_chunk = be32(*entries, at);
                if ((at == 0 && first_chunk != 1) || first_chunk <= previous) {
                    fail("sample-to-chunk table out of order");
                    break;
                }
                previous = first_chunk;
            }
            tables.chunk_runs = *entries;
        } else if ((type == "stco" || type == "co64") && !seen_chunks) {
            seen_chunks = true;
            // Chunk offsets are 64-bit in "co64" and 32-bit in "stco", and the reader picks its
            // entry width from this flag.
            tables.wide_chunks = type == "co64";
            const auto entries = counted_entries(fields, tables.wide_chunks ? 8 : 4);
            if (!entries) {
                fail("truncated chunk offset table");
                continue;
            }
            tables.chunks = *entries;
        } else if (type == "stss" && !tables.sync) {
            const auto entries = counted_entries(fields, 4);
            if (!entries) {
                fail("truncated sync sample table");
                continue;
            }
            // Set even when the table has no entries, which means no sample is a sync sample; an
            // absent table means all are.
            tables.sync = *entries;
        }
    }
    return tables;
}

}  // namespace quorvale::audio::mp4
