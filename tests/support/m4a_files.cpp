#include "support/m4a_files.hpp"

#include <stdexcept>

#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/reader.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {

namespace mp4 = audio::mp4;

std::vector<std::uint8_t> fake_unit(std::uint32_t n) {
    std::vector<std::uint8_t> unit(20 + n % 200);
    for (std::size_t i = 0; i < unit.size(); ++i) {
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
        if (!writer->write_sample(1, {1024ULL * n, 1024, 0, true, unit})) {
            throw std::runtime_error("cannot write a test sample");
        }
    }
    if (!writer->finish()) {
        throw std::runtime_error("cannot finish a test file");
    }
    return static_cast<mp4::MemorySink&>(writer->sink()).take_bytes();
}

std::vector<std::uint8_t> fake_m4a(std::uint32_t count, std::uint32_t rate) {
    return fake_m4a(count, audio::encoder::m4a_track_config(rate, *audio::sampling_frequency_index(rate)));
}

std::vector<std::uint8_t> encode_m4a(const std::filesystem::path& path, std::span<const float> samples,
                                     std::uint32_t rate) {
    auto writer = audio::encoder::aac_writer_open(path, rate, 1);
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
    for (std::uint32_t n = 1; n <= track.sample_count().value_or(0); ++n) {
        auto sample = reader.read(n);
        if (!sample || !*sample) {
            throw std::runtime_error("unreadable sample");
        }
        units.emplace_back((*sample)->bytes.begin(), (*sample)->bytes.end());
    }
    return units;
}

}  // namespace quorvale::testing
