/*
 * Reads a tar archive held in memory into a list of entries, checking paths and links on the way.
 * read_tar walks the archive in 512-byte blocks: a header, its content, then the padding.
 * Long-name and pax headers yield no entry of their own; their values wait in a Pending for the
 * next real member and are then cleared. The first problem ends the read with an error and no
 * entries. File contents are views, so the archive has to outlive the result.
 */
#include "net/update/tar_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/failure.hpp"

namespace quorvale::net::update {
namespace {

constexpr std::size_t block = 512;
constexpr std::size_t max_entries = 100'000;
constexpr std::size_t max_name = 4096;
constexpr std::size_t max_pax_bytes = 1024 * 1024;

ServiceError damaged(std::string_view what) {
    return {std::string("the update package is damaged: ") + std::string(what)};
}

// Header text ends at the first NUL, or has none when it fills the field. A name of exactly 100
// bytes is therefore read in full without running into the mode field behind it.
std::string_view field(std::span<const std::uint8_t> header, std::size_t offset, std::size_t length) {
    const char* begin = reinterpret_cast<const char*>(header.data()) + offset;
    const char* end = static_cast<const char*>(std::memchr(begin, '\0', length));
    return {begin, end == nullptr ? length : static_cast<std::size_t>(end - begin)};
}

// An octal number padded with spaces or NULs, or GNU's base-256 form for large sizes.
std::optional<std::uint64_t> number_field(std::span<const std::uint8_t> header, std::size_t offset,
                                          std::size_t length) {
    if ((header[offset] & 0x80) != 0) {
        std::uint64_t value = header[offset] & 0x7F;
        for (std::size_t i = 1; i < length; ++i) {
            // Twelve bytes can hold more than 64 bits, so the value is refused before the shift
            // would push set bits out at the top.
            if (value > (UINT64_MAX >> 8)) {
                return std::nullopt;
            }
            value = (value << 8) | header[offset + i];
        }
        return value;
    }
    std::string_view text(reinterpret_cast<const char*>(header.data()) + offset, length);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    // A blank field counts as zero, not as an error. "0000644" followed by a NUL goes on to be
    // parsed in base 8 and gives 420.
    if (text.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool checksum_matches(std::span<const std::uint8_t> header) {
    const std::optional<std::uint64_t> stored = number_field(header, 148, 8);
    if (!stored) {
        return false;
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block; ++i) {
        // The sum is defined with the eight checksum bytes taken as spaces, since the stored value
        // cannot include itself.
        sum += (i >= 148 && i < 156) ? ' ' : header[i];
    }
    return sum == *stored;
}

bool all_zero(std::span<const std::uint8_t> header) {
    return std::all_of(header.begin(), header.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The path's parts without "." and empty parts; none for an absolute path or one with "..".
std::optional<std::vector<std::string_view>> relative_parts(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.size() > max_name) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            return std::nullopt;
        }
        // Both "./a//b/" and "a/b" give the parts a and b. A path of "./" gives an empty list,
        // which is not a refusal, so callers test for it separately. The parts are views into the
        // caller's string.
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return parts;
}

std::string join(const std::vector<std::string_view>& parts) {
    std::string joined;
    for (const std::string_view part : parts) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += part;
    }
    return joined;
}

// Pax extended header records: "<length> <key>=<value>\n".
struct PaxValues {
    std::optional<std::string> path;
    std::optional<std::string> link_path;
    std::optional<std::uint64_t> size;
};

std::optional<PaxValues> read_pax(std::string_view records) {
    PaxValues values;
    while (!records.empty()) {
        const std::size_t space = records.find(' ');
        if (space == std::string_view::npos || space == 0 || space > 20) {
            return std::nullopt;
        }
        std::size_t length = 0;
        const auto [end, error] = std::from_chars(records.data(), records.data() + space, length);
        // The length counts the whole record, including its own digits, the space and the newline.
        // In "12 path=a/b\n" the space is at 2, so the text is the 12 - 2 - 2 = 8 characters
        // "path=a/b". The length is compared with what is left before the last byte is looked at.
        if (error != std::errc() || end != records.data() + space || length <= space + 1 ||
            length > records.size() || records[length - 1] != '\n') {
            return std::nullopt;
        }
        const std::string_view record = records.substr(space + 1, length - space - 2);
        records.remove_prefix(length);
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = record.substr(0, equals);
        const std::string_view value = record.substr(equals + 1);
        if (key == "path") {
            values.path = std::string(value);
        } else if (key == "linkpath") {
            values.link_path = std::string(value);
        } else if (key == "size") {
            std::uint64_t size = 0;
            const auto [size_end, size_error] =
                std::from_chars(value.data(), value.data() + value.size(), size);
            if (size_error != std::errc() || size_end != value.data() + value.size()) {
                return std::nullopt;
            }
            values.size = size;
        }
    }
    return values;
}

// What the meta entries before a member set for it.
struct Pending {
    std::optional<std::string> long_name;
    std::optional<std::string> long_link;
    PaxValues pax;
};

}  // namespace

bool safe_link_target(std::string_view link_path, std::string_view target) {
    const std::optional<std::vector<std::string_view>> link_parts = relative_parts(link_path);
    if (!link_parts || link_parts->empty() || target.empty() || target.front() == '/' ||
        target.size() > max_name) {
        return false;
    }
    // The link's own name is not a folder to climb out of, so "a/b/c" has depth 2: "../../x"
    // reaches the root and passes, "../../../x" is refused.
    const std::size_t depth = link_parts->size() - 1;
    std::size_t climbs = 0;
    bool descending = false;
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            // A ".." after a named part is refused even when the text would stay inside, as in
            // "x/../y": x may itself be a link, and the ".." would then start from wherever it
            // leads.
            if (descending || ++climbs > depth) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            descending = true;
        }
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    }
    return true;
}

ServiceResult<std::vector<TarEntry>> read_tar(std::span<const std::uint8_t> archive) {
    std::vector<TarEntry> entries;
    Pending pending;
    std::size_t offset = 0;
    std::size_t members = 0;
    while (true) {
        // offset never exceeds the archive's size, so the subtraction cannot wrap. An archive that
        // runs out without a zero block fails here, even when its last member is complete.
        if (archive.size() - offset < block) {
            return base::fail(damaged("it ends before its last entry"));
        }
        const std::span<const std::uint8_t> header = archive.subspan(offset, block);
        offset += block;
        // This has to come before the checksum test: a zero block stores 0 but sums to 8 * 32 =
        // 256. One such block ends the read, and whatever follows it is not looked at.
        if (all_zero(header)) {
            break;
        }
        if (!checksum_matches(header)) {
            return base::fail(damaged("an entry's header checksum is wrong"));
        }
        if (++members > max_entries) {
            return base::fail(damaged("it has too many entries"));
        }
        const std::optional<std::uint64_t> header_size = number_field(header, 124, 12);
        if (!header_size) {
            return base::fail(damaged("an entry's size cannot be read"));
        }
        const char type = static_cast<char>(header[156]);
        const bool meta = type == 'L' || type == 'K' || type == 'x' || type == 'g';
        // A pax size replaces the header's for the member it describes. A meta entry is measured
        // by its own header, so that one standing between the two is not skipped by the wrong
        // amount.
        const std::uint64_t size = meta ? *header_size : pending.pax.size.value_or(*header_size);
        if (size > archive.size() - offset) {
            return base::fail(damaged("it ends inside an entry"));
        }
        // Content is padded to full blocks, 513 bytes taking 1024. The last padding may be cut
        // short, and the limit then keeps offset inside the archive.
        const std::uint64_t padded =
            std::min<std::uint64_t>((size + block - 1) / block * block, archive.size() - offset);
        const std::span<const std::uint8_t> content = archive.subspan(offset, size);
        offset += padded;
        const std::string_view content_text(reinterpret_cast<const char*>(content.data()), content.size());

        if (type == 'L' || type == 'K') {
            if (size > max_name) {
                return base::fail(damaged("a long name is too long"));
            }
            std::string name(content_text.substr(0, content_text.find('\0')));
            (type == 'L' ? pending.long_name : pending.long_link) = std::move(name);
            continue;
        }
        if (type == 'x' || type == 'g') {
            if (size > max_pax_bytes) {
                return base::fail(damaged("an extended header is too long"));
            }
            const std::optional<PaxValues> values = read_pax(content_text);
            if (!values) {
                return base::fail(damaged("an extended header cannot be read"));
            }
            if (type == 'x') {
                pending.pax = *values;
            }
            continue;
        }

        std::string name;
        // The pax path wins over the GNU long name, and both win over the header, whose name field
        // holds only 100 bytes.
        if (pending.pax.path) {
            name = *pending.pax.path;
        } else if (pending.long_name) {
            name = *pending.long_name;
        } else {
            name = std::string(field(header, 0, 100));
            const std::string_view prefix = field(header, 345, 155);
            // The prefix counts only with the ustar magic that ends in a NUL. GNU's own format has
            // a space there and uses the prefix bytes for other data.
            if (field(header, 257, 6) == "ustar" && header[262] == '\0' && !prefix.empty()) {
                name = std::string(prefix) + "/" + name;
            }
        }
        std::string link = pending.pax.link_path ? *pending.pax.link_path
                           : pending.long_link   ? *pending.long_link
                                                 : std::string(field(header, 157, 100));
        // Cleared once name and link are copied out, so that this member's long name or size
        // cannot reach the next one.
        pending = Pending{};

        const std::optional<std::vector<std::string_view>> parts = relative_parts(name);
        if (!parts) {
            return base::fail(damaged("an entry's path leads out of the package"));
        }
        const std::optional<std::uint64_t> mode = number_field(header, 100, 8);
        if (!mode) {
            return base::fail(damaged("an entry's mode cannot be read"));
        }
        TarEntry entry;
        entry.path = join(*parts);
        // The mask takes away the set-user-ID, set-group-ID and sticky bits and write access for
        // group and others: 04775 becomes 0755, and 0666 becomes 0644.
        entry.mode = static_cast<std::uint32_t>(*mode & 0755);
        switch (type) {
            case '0':
            case '\0':
            case '7':
                // The raw name is tested because relative_parts has already dropped a closing
                // slash: "bin/" as a file would otherwise come out as "bin".
                if (entry.path.empty() || name.ends_with('/')) {
                    return base::fail(damaged("a file entry has no name"));
                }
                entry.type = TarEntry::Type::file;
                entry.content = content;
                break;
            case '5':
                if (entry.path.empty()) {
                    continue;  // the archive's own root
                }
                entry.type = TarEntry::Type::directory;
                break;
            case '2':
                if (entry.path.empty() || !safe_link_target(entry.path, link)) {
                    return base::fail(damaged("a link leads out of the package"));
                }
                entry.type = TarEntry::Type::symlink;
                entry.link_target = std::move(link);
                break;
            case '1':
                return base::fail(damaged("it holds a hard link"));
            default:
                return base::fail(damaged("it holds an entry that is neither a file, a folder nor a link"));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace quorvale::net::update
