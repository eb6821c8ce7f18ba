/*
 * Keeps the sizes of a recording's access units in an append-only file of checked records and
 * reads them back, even when the last record was cut short. JournalWriter::create builds the file
 * under a temporary name, locks it, writes the header and renames it into place; each append then
 * adds one record and flushes it. Reading goes through parse_journal, which checks the header and
 * then walks the records until one fails. The writer's flock marks a live recording:
 * lock_idle_journal probes it, while read_journaled_sizes ignores it.
 */
#include "audio/encoder/unit_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "audio/mp4/box_builder.hpp"
#include "audio/mp4/fields.hpp"
#include "base/failure.hpp"
#include "base/fd_io.hpp"

namespace quorvale::audio::encoder {
namespace {

constexpr std::array<std::uint8_t, 4> magic{'Q', 'V', 'S', 'Z'};
constexpr std::uint16_t format_version = 1;
// Magic 4, version 2, kind 1, padding 1, sample rate 4, media start 8 and check value 4 bytes make
// 24; header_bytes and parse_header must both follow a change here.
constexpr std::size_t header_size = 24;
// The journal's name while it is being made.
constexpr std::string_view unnamed_suffix = ".new";

// The kinds by their stored numbers; the enumeration's order is not part of the file.
constexpr std::array<records::RecordingType, 3> stored_kinds{
    records::RecordingType::meeting, records::RecordingType::brainstorm, records::RecordingType::prompt};

// The index in stored_kinds is the stored number, so brainstorm is written as 1. New kinds belong
// at the end of the table, as moving an entry changes what existing journals mean.
std::uint8_t stored_kind(records::RecordingType kind) {
    for (std::size_t i = 0; i < stored_kinds.size(); ++i) {
        if (stored_kinds[i] == kind) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

// FNV-1a: enough to tell a record written whole from one cut short or never flushed.
std::uint32_t check_value(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * 16777619u;
    }
    return hash;
}

void append_check_value(mp4::BoxBuilder& out, std::size_t from) {
    out.u32(check_value(std::span(out.bytes()).subspan(from)));
}

std::vector<std::uint8_t> header_bytes(const JournalHeader& header) {
    mp4::BoxBuilder out;
    out.raw(magic);
    out.u16(format_version);
    out.u8(stored_kind(header.kind));
    out.u8(0);
    out.u32(header.sample_rate);
    out.u64(header.media_start);
    append_check_value(out, 0);
    return out.bytes();
}

std::optional<JournalHeader> parse_header(std::span<const std::uint8_t> bytes) {
    // The size is tested first, since the comparisons after it read up to the header's end. The
    // check value lies in bytes 20 to 23 and covers bytes 0 to 19.
    if (bytes.size() < header_size || !std::equal(magic.begin(), magic.end(), bytes.begin()) ||
        mp4::be32(bytes, header_size - 4) != check_value(bytes.first(header_size - 4))) {
        return std::nullopt;
    }
    mp4::Fields fields(bytes.subspan(magic.size(), header_size - magic.size() - 4));
    const std::uint16_t version = fields.u16();
    const std::uint8_t kind = fields.u8();
    fields.skip(1);
    JournalHeader header;
    header.sample_rate = fields.u32();
    header.media_start = fields.u64();
    // A header that reads whole can still carry another format version, or a kind that would index
    // past the table below.
    if (!fields.ok() || version != format_version || kind >= stored_kinds.size()) {
        return std::nullopt;
    }
    header.kind = stored_kinds[kind];
    return header;
}

base::Result<platform::UniqueFd> open_journal(const std::filesystem::path& path, int flags) {
    // O_NOFOLLOW makes a link in the last path component fail with ELOOP. O_CLOEXEC keeps the
    // descriptor out of programs started later, which could otherwise hold the flock after the
    // writer is gone.
    platform::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        return base::fail(base::app_error_from_errno(errno));
    }
    return fd;
}

}  // namespace

std::filesystem::path journal_path(const std::filesystem::path& audio) {
    std::filesystem::path path = audio;
    path += journal_suffix;
    return path;
}

std::optional<Journal> parse_journal(std::span<const std::uint8_t> bytes) {
    const auto header = parse_header(bytes);
    if (!header) {
        return std::nullopt;
    }
    Journal journal{*header, {}, false};
    // Each record: the number of sizes (32 bits), the sizes (16 bits each), the check value of both.
    std::span<const std::uint8_t> rest = bytes.subspan(header_size);
    while (!rest.empty()) {
        mp4::Fields fields(rest);
        const std::uint32_t count = fields.u32();
        // The two sizes 300 and 5 make a record of 4 + 4 + 4 = 12 bytes: take gives 4 bytes,
        // record_size is 8 and rest moves on by 12.
        const auto sizes = fields.take(std::size_t{count} * 2);
        const std::uint32_t check = fields.u32();
        const std::size_t record_size = 4 + sizes.size();
        // ok() comes first, because record_size is sure to lie inside rest only once all three
        // reads succeeded. A count of zero is damage too, as append writes no empty record.
        // Nothing after the first bad record is tried, since its length is what would lead to the
        // next.
        if (!fields.ok() || count == 0 || check != check_value(rest.first(record_size))) {
            journal.damaged_tail = true;
            break;
        }
        for (std::size_t at = 0; at < sizes.size(); at += 2) {
            // High byte first: 0x01 and 0x2C give 300.
            journal.unit_sizes.push_back(static_cast<std::uint16_t>((sizes[at] << 8) | sizes[at + 1]));
        }
        rest = rest.subspan(record_size + 4);
    }
    return journal;
}

base::Result<std::vector<std::uint32_t>> read_journaled_sizes(const std::filesystem::path& path,
                                                              std::size_t count) {
    auto fd = TRY(open_journal(path, O_RDONLY));
    auto text = base::read_to_end(fd.get());
    if (!text) {
        return base::fail(base::app_error_from_io(text.error()));
    }
    const auto journal =
        parse_journal(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    // A damaged tail does no harm as long as the whole records before it reach count, which covers
    // a read that meets a half-written append.
    if (!journal || journal->unit_sizes.size() < count) {
        return base::fail(base::AppError::Kind::Encoder, "the journal holds fewer sizes");
    }
    return std::vector<std::uint32_t>(journal->unit_sizes.begin(),
                                      journal->unit_sizes.begin() + static_cast<std::ptrdiff_t>(count));
}

// The flock goes with lock_, so it moves with the writer and ends when that descriptor is closed.
JournalWriter::JournalWriter(platform::UniqueFd lock, std::unique_ptr<mp4::BufferedFileSink> sink)
    : lock_(std::move(lock)), sink_(std::move(sink)) {}

base::Result<JournalWriter> JournalWriter::create(const std::filesystem::path& path,
                                                  const JournalHeader& header) {
    // Made under a name of its own, locked and given its header before it takes the journal's name, so
    // that whoever finds the journal unlocked never takes a live recording's for an interrupted one.
    std::filesystem::path unnamed = path;
    unnamed += unnamed_suffix;
    // A link in the journal's place is refused as opening it would refuse it, not replaced.
    std::error_code ignored;
    if (std::filesystem::is_symlink(path, ignored)) {
        return base::fail(base::app_error_from_errno(ELOOP));
    }
    // Run as a lambda so that a failure at any step inside comes out at one place, where the
    // temporary file is removed.
    auto made = [&]() -> base::Result<JournalWriter> {
        auto lock = TRY(open_journal(unnamed, O_WRONLY | O_CREAT | O_TRUNC));
        int locked = 0;
        do {
            locked = ::flock(lock.get(), LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            return base::fail(base::app_error_from_errno(errno));
        }
        auto sink = TRY(mp4::BufferedFileSink::create(unnamed, 512));
        JournalWriter writer(std::move(lock), std::move(sink));
        TRY(writer.sink_->write(header_bytes(header)));
        TRY(writer.sink_->flush());
        // The lock and the sink stay with the file under its new name.
        std::error_code renamed;
        std::filesystem::rename(unnamed, path, renamed);
        if (renamed) {
            return base::fail(base::app_error_from_io(renamed));
        }
        return writer;
    }();
    if (!made) {
        std::filesystem::remove(unnamed, ignored);
    }
    return made;
}

base::Status JournalWriter::append(std::span<const std::uint16_t> unit_sizes) {
    if (unit_sizes.empty()) {
        return {};
    }
    mp4::BoxBuilder record;
    record.u32(static_cast<std::uint32_t>(unit_sizes.size()));
    for (std::uint16_t size : unit_sizes) {
        record.u16(size);
    }
    append_check_value(record, 0);
    TRY(sink_->write(record.bytes()));
    return sink_->flush();
}

base::Result<std::optional<platform::UniqueFd>> lock_idle_journal(const std::filesystem::path& path) {
    auto fd = TRY(open_journal(path, O_RDONLY));
    int locked = 0;
    do {
        // LOCK_NB returns at once instead of waiting out a live recording; EWOULDBLOCK then means
        // that someone else holds the lock, which is an answer and not a failure.
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        return base::fail(base::app_error_from_errno(errno));
    }
    return std::optional<platform::UniqueFd>(std::move(fd));
}

}  // namespace quorvale::audio::encoder
