/*
 * Decides whether the local speech engine can be offered: one lookup finds the helper program's
 * path, and both public functions go through it, so they agree on what counts as present.
 */
#include "pipeline/whisper/whisper_api.hpp"
#include "pipeline/whisper/whisper_helper.hpp"
#include "pipeline/whisper/whisper_process.hpp"
#include "platform/executable_path.hpp"
#include "platform/installed_release.hpp"

namespace quorvale::pipeline {
namespace {

std::optional<std::filesystem::path> whisper_helper() {
#ifdef QUORVALE_HAVE_WHISPER
    const std::optional<std::filesystem::path> program = platform::current_executable();
    if (!program) {
        return std::nullopt;
    }
    return platform::helper_program(*program, engine::helper_program_name);
#else
    return std::nullopt;
#endif
}

}  // namespace

std::shared_ptr<WhisperApi> system_whisper_api(std::shared_ptr<base::Redactor> log) {
    std::optional<std::filesystem::path> helper = whisper_helper();
    if (!helper) {
        return nullptr;
    }
    return std::make_shared<ProcessWhisperApi>(std::move(*helper), std::move(log));
}

bool whisper_available() {
    // Only looks for the path and starts nothing, so true does not promise that a model will load.
    return whisper_helper().has_value();
}

}  // namespace quorvale::pipeline
