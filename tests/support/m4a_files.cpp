/*
 * Builds small M4A files for tests and takes such files apart again. One path writes made-up units
 * through Mp4Writer into memory, the other runs float samples through the AAC writer to disk, and
 * both hand the file back as bytes. Those bytes can go to the reading side, which either returns
 * the first track's units or lists deviations from the recording layout. A failing writer or an
 * unreadable unit throws std::runtime_error, whereas deviations come back as text.
 */
#include "support/m4a_files.hpp"

#include <stdexcept>

#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/box_walker.hpp"
#include "audio/mp4/reader.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {

namespace mp4 = audio::mp4;

std::vector<std::uint8_t> fake_unit(std::uint32_t n) {
    // Sizes run from 20 to 219 bytes and repeat after 200 units, so it is the content that tells
    // unit 0 from unit 200.
    std::vector<std::uint8_t> unit(20 + n % 200);
    for (std::size_t i = 0; i < unit.size(); ++i) {
        // The four bytes of n, lowest first, repeat through the unit with the position added,
        // modulo 256. For n = 258 the unit has 78 bytes and begins 2, 2, 2, 3, 6.
        unit[i] = static_cast<std::uint8_t>((n >> (8 * (i % 4))) + i);
    }
    return unit;
}

std::vector<std::uint8_t> fake_m4a(std::uint32_t count, const mp4::AacTrackConfig& config) {
    auto writer = mp4::Mp4Writer::start(std::make_unique<mp4::MemorySink>(), audio::encoder::m4a_file_type(),
                                        config.timescale);
    if (!writer || !writer->add_track(config)) {
        throw std::runtime_error("cannot start a test file");
    }
    for (std::uint32_t n = 0; n < count; ++n) {
        const auto unit = fake_unit(n);
        // The ULL makes the start time a 64-bit product; in 32 bits it would wrap to 0 at n =
        // 4194304. Track 1 is the one added above.
        if (!writer->write_sample(1, {1024ULL * n, 1024, 0, true, unit})) {
            throw std::runtime_error("cannot write a test sample");
        }
    }
    if (!writer->finish()) {
        throw std::runtime_error("cannot finish a test file");
    }
    // The cast holds because the writer was started on a MemorySink. The bytes are taken only
    // after finish() has succeeded.
    return static_cast<mp4::MemorySink&>(writer->sink()).take_bytes();
}

std::vector<std::uint8_t> fake_m4a(std::uint32_t count, std::uint32_t rate) {
    // The rate must be one that has a sampling frequency index, because the result is dereferenced
    // here.
    return fake_m4a(count, audio::encoder::m4a_track_config(rate, *audio::sampling_frequency_index(rate)));
}

std::vector<std::uint8_t> encode_m4a(const std::filesystem::path& path, std::span<const float> samples,
                                     std::uint32_t rate) {
    auto writer = audio::encoder::aac_writer_open(path, rate, 1);
    // The chain stops at the first failure, and finish() must succeed before the file is read back
    // below.
    if (!writer || !(*writer)->push(samples) || !(*writer)->finish()) {
        throw std::runtime_error("cannot encode a test recording");
    }
    return file_bytes(path);
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

std::vector<std::vector<std::uint8_t>> access_units_of(std::span<const std::uint8_t> file) {
    auto movie = mp4::read_movie(file);
    if (!movie || movie->tracks.empty()) {
        throw std::runtime_error("not a readable file");
    }
    const auto& track = movie->tracks.front();
    std::vector<std::vector<std::uint8_t>> units;
    mp4::SampleReader reader(track, file);
    // Samples are numbered from 1. A count that cannot be read is taken as 0 and gives an empty
    // list, not an exception.
    for (std::uint32_t n = 1; n <= track.sample_count().value_or(0); ++n) {
        auto sample = reader.read(n);
        if (!sample || !*sample) {
            throw std::runtime_error("unreadable sample");
        }
        // Each unit gets its own copy, so the result does not depend on the reader or on `file`
        // staying alive.
        units.emplace_back((*sample)->bytes.begin(), (*sample)->bytes.end());
    }
    return units;
}

std::vector<std::string> recording_format_problems(std::span<const std::uint8_t> file, std::uint32_t rate) {
    std::vector<std::string> problems;
    // Records a broken rule and carries on, so one call can report several. The function returns
    // early only where later checks need what has just been found missing.
    const auto expect = [&problems](bool holds, std::string what) {
        if (!holds) {
            problems.push_back(std::move(what));
        }
    };
    std::vector<std::string> top;
    std::uint64_t media_start = 0;
    mp4::BoxWalker walker(file, mp4::BoxWalker::Tail::padding);
    while (auto box = walker.next()) {
        // A box that cannot be read ends the walk, and the types seen so far are what the
        // comparison below gets.
        if (!*box) {
            break;
        }
        top.push_back(mp4::to_string((*box)->type));
        if ((*box)->type == mp4::fourcc("mdat")) {
            media_start = (*box)->offset;
        }
    }
    expect(top == std::vector<std::string>{"ftyp", "mdat", "moov"},
           "top-level boxes other than ftyp, mdat, moov");
    // Eight bytes of mdat header, then eight of the wide box: its size, 8, and its type. The size
    // test comes first to keep the iterators inside the file. The explicit length is needed
    // because the literal starts with NUL and would otherwise make an empty string.
    expect(media_start + 16 <= file.size() &&
               std::string(file.begin() + media_start + 8, file.begin() + media_start + 16) ==
                   std::string("\0\0\0\x08wide", 8),
           "no 8-byte wide box behind the mdat header");
    auto movie = mp4::read_movie(file);
    if (!movie) {
        problems.push_back("no readable movie");
        return problems;
    }
    // The compatible brands are compared as a list, so their order counts too.
    expect(movie->file_type && movie->file_type->major_brand == mp4::fourcc("M4A ") &&
               movie->file_type->minor_version == 512 &&
               movie->file_type->compatible_brands ==
                   std::vector<mp4::FourCc>{mp4::fourcc("M4A "), mp4::fourcc("mp42"), mp4::fourcc("isom")},
           "brands other than M4A 512 (M4A, mp42, isom)");
    expect(movie->timescale == rate, "movie timescale is not the rate");
    // Everything below looks at tracks[0] alone, so any other number of tracks ends the checks
    // here.
    if (movie->tracks.size() != 1) {
        problems.push_back("not exactly one track");
        return problems;
    }
    const mp4::Track& track = movie->tracks[0];
    expect(track.id == 1 && track.handler == mp4::fourcc("soun") && track.timescale == rate &&
               track.language == "und",
           "track is not sound track 1 at the rate in und");
    expect(track.audio && track.audio->channel_count == 1 && track.audio->sample_size == 16 &&
               track.audio->sample_rate == rate,
           "sample entry is not mono, 16-bit, at the rate");
    const auto index = audio::sampling_frequency_index(rate);
    // This builds the expected decoder bytes for the comparison below; a rate without an index
    // passes 15, so an empty optional is not dereferenced.
    const auto config = audio::audio_specific_config(audio::aac_lc_object_type, index.value_or(15), 1);
    expect(
        track.audio && track.audio->es && track.audio->es->object_type_indication == 0x40 &&
            track.audio->es->stream_type == 5 && track.audio->es->avg_bit_rate == 64000 &&
            track.audio->es->max_bit_rate == 64000 &&
            track.audio->es->decoder_specific_info == std::vector<std::uint8_t>(config.begin(), config.end()),
        "decoder configuration is not AAC-LC mono at 64000 bit/s");
    const auto count = track.sample_count();
    if (!count) {
        problems.push_back("unreadable sample count");
        return problems;
    }
    // Three samples must last 3072 units. The movie and track durations can be compared directly
    // because both timescales are expected to equal the rate.
    expect(track.duration == std::uint64_t{*count} * 1024 && movie->duration == track.duration,
           "durations are not 1024 units a sample");
    mp4::SampleReader samples(track, file);
    for (std::uint32_t n = 1; n <= *count; ++n) {
        const auto sample = samples.read(n);
        // Sample 1 must start at 0 and sample 3 at 2048. The loop stops at the first bad sample,
        // since one gap would otherwise be reported again for each later one.
        if (!sample || !*sample || (*sample)->start_time != (n - 1) * 1024ULL ||
            (*sample)->duration != 1024 || !(*sample)->sync || (*sample)->composition_offset != 0 ||
            (*sample)->bytes.empty()) {
            problems.push_back("sample " + std::to_string(n) + " is not a 1024-unit sync sample in order");
            break;
        }
    }
    return problems;
}

std::vector<std::filesystem::path> recordings_with_audio(const std::filesystem::path& project) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code, a project folder that cannot be opened gives an empty result instead of
    // an exception. The entries come in no particular order.
    for (const auto& entry : std::filesystem::directory_iterator(project, error)) {
        if (std::filesystem::is_regular_file(entry.path() / "audio.m4a")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

}  // namespace quorvale::testing
