#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

struct AVFormatContext;

namespace quorvale::audio::import_decode {

// One track of an opened file, as the container declares it.
struct AudioTrack {
    std::uint32_t id = 0;  // the stream's index, in file order
    // An audio stream whose codec FFmpeg knows; any other stream (video, cover art, data, an unknown
    // codec) counts as a track without a known codec.
    bool known_audio_codec = false;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint64_t> frame_count;
};

// The first track with a known audio codec; with `needs_rate`, also one that declares its sample rate.
const AudioTrack* first_audio_track(const std::vector<AudioTrack>& tracks, bool needs_rate);

// An audio file opened with libavformat over the program's own file descriptor, read through a buffer of
// 64 KiB. Only the demuxers of the import formats are used, and the file can make FFmpeg open nothing
// else: no URL, no protocol, no file beside it.
//
// Threading: one thread at a time; the object may move between threads.
class AudioFile {
public:
    // Fails with the Io error of opening the path, or ImportFailed "Quorvale can't read this file" when
    // FFmpeg cannot tell what the file is. `format_hint` is the file's extension in lower case.
    static base::Result<AudioFile> open(const std::filesystem::path& path,
                                       std::optional<std::string_view> format_hint);
    // The same over a file that is already open for reading.
    static base::Result<AudioFile> open(platform::UniqueFd fd, std::optional<std::string_view> format_hint);

    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    const std::vector<AudioTrack>& tracks() const;
    AVFormatContext* format() const;
    // Whether reading has reached the end of the file, so that a failed read means a cut-off file.
    bool at_end_of_file() const;

private:
    struct Source;
    explicit AudioFile(std::unique_ptr<Source> source);

    std::unique_ptr<Source> source_;
};

}  // namespace quorvale::audio::import_decode
