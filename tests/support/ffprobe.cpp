/*
 * Runs ffprobe and ffmpeg as child programs and turns their exit code and output into values a
 * test can check.
 */
#include "support/ffprobe.hpp"

#include "support/run_program.hpp"

namespace quorvale::testing {

nlohmann::json ffprobe(const std::filesystem::path& path) {
    const auto output = run_program({"ffprobe", "-v", "error", "-show_streams", "-show_format",
                                     "-count_frames", "-of", "json", path.string()});
    if (output.exit_code != 0) {
        return nullptr;
    }
    // With exceptions off, malformed output gives a discarded JSON value instead of a throw.
    return nlohmann::json::parse(output.out, nullptr, false);
}

std::string ffmpeg_decode_errors(const std::filesystem::path& path) {
    const auto output =
        run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-f", "null", "-"});
    // A failure without a message still needs text, because empty means success.
    if (output.exit_code != 0 && output.err.empty()) {
        return "ffmpeg exited with " + std::to_string(output.exit_code);
    }
    return output.err;
}

}  // namespace quorvale::testing
