#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/mp4/writer.hpp"

namespace quorvale::testing {

// An M4A file in memory whose access units are made-up bytes (not decodable), for tests that only cut or
// parse: `count` units of 1024 samples, unit n holding n's bytes in a size that varies with n.
std::vector<std::uint8_t> fake_m4a(std::uint32_t count, std::uint32_t rate = 48000);
// The same with a track configuration of the caller's.
std::vector<std::uint8_t> fake_m4a(std::uint32_t count, const audio::mp4::AacTrackConfig& config);
// The bytes fake_m4a gives unit n.
std::vector<std::uint8_t> fake_unit(std::uint32_t n);

// A real recording: `samples` of the input through the AAC writer into `path`; returns the file's bytes.
std::vector<std::uint8_t> encode_m4a(const std::filesystem::path& path, std::span<const float> samples,
                                     std::uint32_t rate = 48000);

// The recording folders of a project that hold an "audio.m4a".
std::vector<std::filesystem::path> recordings_with_audio(const std::filesystem::path& project);

// The whole content of a file as bytes.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path);

// What in the file breaks the recording format: the brands, the top-level order ftyp, mdat with its "wide"
// box, moov; one AAC-LC mono track at `rate` with units of 1024 samples starting at 1024 n, all sync.
// Empty when nothing does.
std::vector<std::string> recording_format_problems(std::span<const std::uint8_t> file, std::uint32_t rate);

// The access units of the file's first track, in order.
std::vector<std::vector<std::uint8_t>> access_units_of(std::span<const std::uint8_t> file);

}  // namespace quorvale::testing
