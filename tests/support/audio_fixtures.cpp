/*
 * Makes test audio by running outside programs, and keeps each file in one folder under a fixed
 * name. Most methods put together a command line and hand it to made(), directly or through
 * ffmpeg(), and it runs only if the file is not there yet. The damaged, truncated and
 * format-changing files are good MP3 data altered or joined afterwards, so those methods look for
 * the finished file themselves first. A failing command is recorded as a test failure, and the
 * path is returned all the same.
 */
#include "support/audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {
namespace {

namespace fs = std::filesystem;

// -nostdin keeps ffmpeg from reading the test's input, -y from asking before it overwrites, and
// the error level leaves just the useful lines for the failure message in made().
const std::vector<std::string> quiet_ffmpeg{"ffmpeg", "-nostdin", "-v", "error", "-y"};

// `head` is taken by value, so the shared quiet_ffmpeg list is not changed.
std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

double duration_seconds(const fs::path& path) {
    const ProgramOutput result = run_program({"soxi", "-D", path.string()});
    // soxi -D prints the length in seconds as a plain number, which std::stod reads.
    return result.exit_code == 0 ? std::stod(result.out) : 0.0;
}

bool AudioFixtures::tools_available() {
    return program_available("ffmpeg") && program_available("sox") && program_available("espeak-ng");
}

fs::path AudioFixtures::made(const std::string& name, const std::vector<std::vector<std::string>>& commands) {
    const fs::path path = folder_ / name;
    // Only the name is looked at, so within a folder a name must stand for one set of commands: a
    // second call with other arguments gets the first file back.
    if (fs::exists(path)) {
        return path;
    }
    for (const auto& command : commands) {
        const ProgramOutput result = run_program(command);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. Later commands still run.
        EXPECT_EQ(result.exit_code, 0) << command.front() << " failed making " << name << ": " << result.err;
    }
    return path;
}

fs::path AudioFixtures::ffmpeg(const std::string& name, const std::vector<std::string>& arguments) {
    // The output path goes last because ffmpeg applies options to the file that follows them.
    return made(name, {joined(joined(quiet_ffmpeg, arguments), {(folder_ / name).string()})});
}

fs::path AudioFixtures::mp3_stereo_44k() {
    return ffmpeg("stereo.mp3",
                  {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*440*t)|0.2*sin(2*PI*440*t):s=44100:d=1.5",
                   "-c:a", "libmp3lame", "-b:a", "192k"});
}

fs::path AudioFixtures::wav_speech_22k() {
    const fs::path path = folder_ / "speech-22k.wav";
    return made("speech-22k.wav", {{"espeak-ng", "-w", path.string(), "Import this recording, please."}});
}

fs::path AudioFixtures::wav_speech_8k() {
    // Resampled from the 22050 Hz speech, so this call makes that file as well if needed.
    const fs::path source = wav_speech_22k();
    const fs::path path = folder_ / "speech-8k.wav";
    return made("speech-8k.wav", {{"sox", source.string(), "-r", "8000", "-b", "16", path.string()}});
}

fs::path AudioFixtures::flac_96k() {
    const fs::path path = folder_ / "tone-96k.flac";
    // -n stands for no input file; the synth effect after the output path generates the sound.
    return made("tone-96k.flac", {{"sox", "-n", "-r", "96000", "-c", "1", "-b", "24", path.string(), "synth",
                                   "1", "sine", "1000"}});
}

fs::path AudioFixtures::ogg_vorbis() {
    return ffmpeg("tones.ogg", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=1.5",
                                "-c:a", "libvorbis"});
}

fs::path AudioFixtures::aac_m4a() {
    return ffmpeg("phone.m4a", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=2",
                                "-c:a", "aac", "-b:a", "64k"});
}

fs::path AudioFixtures::wav_7k() {
    const fs::path path = folder_ / "odd-7k.wav";
    return made("odd-7k.wav", {{"sox", "-n", "-r", "7000", "-c", "1", "-b", "16", path.string(), "synth", "1",
                                "sine", "440"}});
}

fs::path AudioFixtures::wav_without_audio() {
    const fs::path path = folder_ / "silence-of-nothing.wav";
    // "trim 0 0" keeps a length of zero, which leaves the header alone.
    return made("silence-of-nothing.wav",
                {{"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", path.string(), "trim", "0", "0"}});
}

fs::path AudioFixtures::mp3_damaged_packet() {
    const fs::path path = folder_ / "damaged.mp3";
    // ffmpeg() hands back an existing file as it is, so without this return every call would write
    // the garbage again.
    if (fs::exists(path)) {
        return path;
    }
    ffmpeg("damaged.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a",
                           "libmp3lame", "-b:a", "128k"});
    // Garbage over about two frames in the middle: their headers and data are gone.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Opening for both reading and writing keeps the contents. 3 s at 128 kbit/s is about 48,000
    // bytes, so the 800 bytes start near byte 24,000.
    file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
    const std::string garbage(800, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    return path;
}

fs::path AudioFixtures::mp3_truncated_tail() {
    const fs::path path = folder_ / "truncated.mp3";
    // Without this return a later call would cut the already shortened file once more.
    if (fs::exists(path)) {
        return path;
    }
    ffmpeg("truncated.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a",
                             "libmp3lame", "-b:a", "128k"});
    // 128 kbit/s frames are 417 or 418 bytes: this cut lands inside one.
    fs::resize_file(path, fs::file_size(path) * 2 / 3 + 200);
    return path;
}

fs::path AudioFixtures::text_named_mp3() {
    const fs::path path = folder_ / "notes.mp3";
    // Needs no outside program, so the same text is simply written on every call.
    write_file(path, "These are meeting notes, not a recording.\n");
    return path;
}

fs::path AudioFixtures::video_then_audio_mp4() {
    // The order of the two -map options puts the video track before the audio.
    return ffmpeg("video-first.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=5:duration=1", "-f",
                                      "lavfi", "-i", "sine=frequency=600:sample_rate=32000:duration=1",
                                      "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "libmp3lame"});
}

fs::path AudioFixtures::mp3_changing_format() {
    const fs::path path = folder_ / "changing.mp3";
    if (fs::exists(path)) {
        return path;
    }
    // -write_xing 0 leaves out the info frame at the start, which would give the length of one
    // part only and, for the second part, land in the middle of the joined stream.
    const fs::path first = ffmpeg(
        "part-44k.mp3", {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=3",
                         "-c:a", "libmp3lame", "-write_xing", "0"});
    const fs::path second =
        ffmpeg("part-22k.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:d=1", "-c:a",
                                "libmp3lame", "-write_xing", "0"});
    // Every MP3 frame has its own header, so joining the bytes gives one stream that changes rate
    // and channel count at the seam.
    write_file(path, read_file(first) + read_file(second));
    return path;
}

}  // namespace quorvale::testing
