#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/redaction.hpp"
#include "pipeline/whisper/whisper_api.hpp"

namespace quorvale::pipeline {

// whisper.cpp run in helper processes: each loaded model, speech or voice-activity, gets a helper of its
// own, started with an argument list only and an address-space limit. A model that makes whisper.cpp abort,
// crash or run out of memory ends that helper alone: loading it gives nothing, and a call on it fails,
// after which the context's failure() tells why. Language ids follow LANGUAGES, which is whisper.cpp's own
// table (the helper prints that table for the tests that compare them).
//
// A helper that does not answer within its wait is killed, and the call fails with that reason.
//
// Threads: a context and its states are used by one thread at a time, except cancel(), which any thread
// may call while a call runs. Each helper's error stream is copied into the log by a thread of its own. A
// helper dies with the thread that started it, so a context must not outlive the thread that made it.
struct HelperWaits {
    // Generous: a large model on a slow, busy machine takes several times the audio's length.
    std::chrono::seconds floor{600};
    std::chrono::seconds per_audio_second{10};
};

class ProcessWhisperApi final : public WhisperApi {
public:
    ProcessWhisperApi(std::filesystem::path helper, std::shared_ptr<base::Redactor> log,
                      HelperWaits waits = {});

    std::shared_ptr<WhisperContext> init_from_file_no_state(const std::string& path,
                                                            const WhisperContextParams& params) override;
    std::unique_ptr<WhisperVad> vad_init_from_file(const std::string& path,
                                                   const WhisperVadContextParams& params) override;
    int lang_max_id() override;
    std::optional<std::string> lang_str(int id) override;

private:
    std::filesystem::path helper_;
    std::shared_ptr<base::Redactor> log_;
    HelperWaits waits_;
};

// The address-space limit of a helper that loads a model file of this many bytes: room for the weights,
// whisper.cpp's working buffers and threads, and nowhere near what a damaged file could ask for.
std::uint64_t helper_address_space_limit(std::uint64_t model_bytes);

}  // namespace quorvale::pipeline
