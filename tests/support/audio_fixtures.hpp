#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvale::testing {

// Audio files for the import tests, made at test time with ffmpeg, sox and espeak-ng, a second or two
// each. Each file is made on first use in the folder given.
class AudioFixtures {
public:
    explicit AudioFixtures(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Whether ffmpeg, sox and espeak-ng are on PATH (scripts/setup installs them).
    static bool tools_available();

    // 1.5 s at 44100 Hz, stereo: a 440 Hz sine of amplitude 0.6 on the left and 0.2 on the right, in phase.
    std::filesystem::path mp3_stereo_44k();
    // Spoken words at 8000 Hz, mono, 16-bit.
    std::filesystem::path wav_speech_8k();
    // Spoken words at 22050 Hz, mono (espeak-ng's own rate).
    std::filesystem::path wav_speech_22k();
    // 1 s of a 1 kHz sine at 96000 Hz.
    std::filesystem::path flac_96k();
    // 1.5 s of speech-like tones in Ogg Vorbis at 48000 Hz.
    std::filesystem::path ogg_vorbis();
    // 2 s of AAC-LC at 48000 Hz mono in an M4A, as ffmpeg writes it.
    std::filesystem::path aac_m4a();
    // 1 s at 7000 Hz: a rate the resampler does not take.
    std::filesystem::path wav_7k();
    // A WAV header without a single sample.
    std::filesystem::path wav_without_audio();
    // 3 s of MP3 with a run of garbage bytes in the middle.
    std::filesystem::path mp3_damaged_packet();
    // 3 s of MP3 cut off in the middle of a frame.
    std::filesystem::path mp3_truncated_tail();
    // Plain text under an audio extension.
    std::filesystem::path text_named_mp3();
    // An MPEG-4 file whose first track is video and whose second is 1 s of MP3 audio at 32000 Hz.
    std::filesystem::path video_then_audio_mp4();
    // 3 s at 44100 Hz stereo followed by 1 s at 22050 Hz mono in one MP3 stream.
    std::filesystem::path mp3_changing_format();

    // A file made by ffmpeg with these arguments before the output name.
    std::filesystem::path ffmpeg(const std::string& name, const std::vector<std::string>& arguments);

private:
    std::filesystem::path made(const std::string& name,
                               const std::vector<std::vector<std::string>>& commands);

    std::filesystem::path folder_;
};

// The length of an audio file in seconds as sox reads it; 0 when it cannot.
double duration_seconds(const std::filesystem::path& path);

}  // namespace quorvale::testing
