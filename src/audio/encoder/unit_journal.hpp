#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/mp4/file_sink.hpp"
#include "base/error.hpp"
#include "platform/unique_fd.hpp"
#include "records/enums.hpp"

// The journal of a recording's access units: while "audio.m4a.partial" grows, the sizes of the units it
// holds go into "audio.m4a.partial.sizes" beside it, so that a file whose movie box was never written can
// still be completed after a crash. A record is appended only once the audio it covers is on the disk.
namespace quorvale::audio::encoder {

inline constexpr std::string_view journal_suffix = ".sizes";

// The journal of an audio file: its name with ".sizes" added.
std::filesystem::path journal_path(const std::filesystem::path& audio);

// What the journal's header says about its recording.
struct JournalHeader {
    records::RecordingType kind = records::RecordingType::meeting;
    std::uint32_t sample_rate = 0;
    // Where the "mdat" header lies; the first access unit follows it and the "wide" box.
    std::uint64_t media_start = 0;

    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

struct Journal {
    JournalHeader header;
    // The access units' sizes in file order, from every record that reads whole.
    std::vector<std::uint16_t> unit_sizes;
    // Bytes after the last whole record: one cut short by the crash, or damage.
    bool damaged_tail = false;
};

// None when the header is missing, cut short or damaged. Records are read up to the first one that is cut
// short or whose check value differs.
std::optional<Journal> parse_journal(std::span<const std::uint8_t> bytes);

// The first `count` unit sizes of the journal at `path`, read back while its writer still holds it. Fails
// with the converted error of reading it, or with Encoder "the journal holds fewer sizes" when it does not
// reach that far.
base::Result<std::vector<std::uint32_t>> read_journaled_sizes(const std::filesystem::path& path,
                                                              std::size_t count);

// Writes a journal. While it lives it holds a lock on the journal, which tells others that its recording
// is still being written.
class JournalWriter {
public:
    // Creates (or replaces) the journal, never through a link, and makes its header durable. The journal's
    // name appears only once it is locked and holds its header.
    static base::Result<JournalWriter> create(const std::filesystem::path& path, const JournalHeader& header);

    // Appends one record of sizes and makes it durable. After a failure the journal takes nothing more;
    // what it holds still reads.
    base::Status append(std::span<const std::uint16_t> unit_sizes);

private:
    JournalWriter(platform::UniqueFd lock, std::unique_ptr<mp4::BufferedFileSink> sink);

    platform::UniqueFd lock_;
    std::unique_ptr<mp4::BufferedFileSink> sink_;
};

// Opens the journal and takes its lock for the caller, who holds it as long as the returned descriptor
// lives. None while a JournalWriter holds it; the converted error when it cannot be opened.
base::Result<std::optional<platform::UniqueFd>> lock_idle_journal(const std::filesystem::path& path);

}  // namespace quorvale::audio::encoder
