// Feeds arbitrary bytes to the MP4 reader, the chunk reader, its bounded check, the decoder to 16 kHz, the
// reader of a recording's unit journal and the duration read from a file's movie header.
// Any crash, read out of bounds or undefined behaviour is a finding, and so is a check whose verdict
// differs from the chunk reader's, or a duration that differs from the one read from the whole "moov" box;
// refusing the input is the expected outcome.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "audio/chunk.hpp"
#include "audio/decode.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "audio/m4a_cut_check.hpp"
#include "audio/mp4/box_walker.hpp"
#include "audio/mp4/reader.hpp"
#include "storage/m4a_duration.hpp"

namespace {

using namespace quorvale::audio;

void walk_samples(std::span<const std::uint8_t> bytes) {
    auto movie = mp4::read_movie(bytes);
    if (!movie) {
        return;
    }
    for (const mp4::Track& track : movie->tracks) {
        const auto count = track.sample_count();
        if (!count) {
            continue;
        }
        mp4::SampleReader reader(track, bytes);
        std::uint8_t mix = 0;
        for (std::uint32_t n = 1; n <= *count && n <= 100000; ++n) {
            auto sample = reader.read(n);
            if (!sample || !*sample) {
                break;
            }
            for (std::uint8_t byte : (*sample)->bytes) {
                mix = static_cast<std::uint8_t>(mix ^ byte);
            }
        }
        // Reading again from the start exercises the rewind.
        (void)reader.read(1);
        volatile std::uint8_t keep = mix;
        (void)keep;
    }
}

void compare_cut_check(std::span<const std::uint8_t> bytes, const quorvale::base::Status& cut) {
    const auto read_at = [bytes](std::uint64_t offset,
                                 std::span<std::uint8_t> into) -> quorvale::base::Status {
        if (offset > bytes.size() || into.size() > bytes.size() - offset) {
            return quorvale::base::fail(
                quorvale::base::app_error_from_io(quorvale::base::IoErrorKind::UnexpectedEof));
        }
        if (!into.empty()) {
            std::memcpy(into.data(), bytes.data() + offset, into.size());
        }
        return {};
    };
    if (check_m4a_cuttable_in(read_at, bytes.size()) != cut) {
        std::abort();
    }
}

// The movie times as found with the "moov" box read whole, as the listing once read them.
std::optional<quorvale::storage::MovieTimes> times_from_whole_moov(std::span<const std::uint8_t> bytes) {
    mp4::BoxWalker walker(bytes, mp4::BoxWalker::Tail::padding);
    for (int seen = 0; seen < 64; ++seen) {
        auto box = walker.next();
        if (!box || !*box) {
            return std::nullopt;
        }
        if ((*box)->type == mp4::fourcc("moov")) {
            if ((*box)->payload_size() > 1024 * 1024) {
                return std::nullopt;
            }
            const auto payload = mp4::payload_in(bytes, **box);
            return quorvale::storage::movie_times_in_moov(
                std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
        }
    }
    return std::nullopt;
}

// The file the duration is read from: one for the whole run, removed at its end.
const std::string& duration_file() {
    static const std::string path = [] {
        char name[] = "/tmp/quorvale-mp4-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return std::string(name);
    }();
    static const bool removed_at_exit = std::atexit([] { ::unlink(duration_file().c_str()); }) == 0;
    (void)removed_at_exit;
    return path;
}

void compare_file_duration(std::span<const std::uint8_t> bytes) {
    const std::string& path = duration_file();
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 ||
        (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))) {
        std::abort();
    }
    ::close(fd);
    if (quorvale::storage::m4a_duration(path) != times_from_whole_moov(bytes)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    walk_samples(bytes);
    const std::uint64_t cuts[] = {500, 20, 1500};
    auto chunks = chunk_m4a(bytes, 1000, cuts);
    compare_cut_check(bytes, chunks ? quorvale::base::Status() : std::unexpected(chunks.error()));
    (void)decode_m4a_to_pcm16k(bytes);
    (void)encoder::parse_journal(bytes);
    compare_file_duration(bytes);
    return 0;
}
