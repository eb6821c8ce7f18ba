#include "base/error.hpp"

#include <fmt/format.h>

#include <array>
#include <cassert>

namespace quorvale::base {
namespace {

using Kind = AppError::Kind;
using PayloadKind = AppError::PayloadKind;

struct VariantInfo {
    std::string_view name;
    std::string_view code;
    PayloadKind payload;
    // Empty: the message is the carried text. With "{}": the carried text goes there.
    std::string_view message;
};

constexpr std::array<VariantInfo, AppError::kind_count> variants{{
    {"InvalidProjectName", "invalid_project_name", PayloadKind::text, ""},
    {"InvalidRoot", "invalid_root", PayloadKind::text, ""},
    {"AlreadyRecording", "already_recording", PayloadKind::none, "A recording is already in progress"},
    {"NotRecording", "not_recording", PayloadKind::none, "No recording is in progress"},
    {"MicPermissionDenied", "mic_permission_denied", PayloadKind::none,
     "Allow Quorvale under System Settings \u2192 Privacy & Security \u2192 Microphone"},
    {"MicUnavailable", "mic_unavailable", PayloadKind::text, ""},
    {"Encoder", "encoder_failed", PayloadKind::text, ""},
    {"Io", "io_error", PayloadKind::text, ""},
    {"Settings", "settings_error", PayloadKind::text, ""},
    {"MissingApiKey", "missing_api_key", PayloadKind::provider, "Add your {} API key in Settings, then Retry"},
    {"InvalidApiKey", "invalid_api_key", PayloadKind::none, "That does not look like an API key"},
    {"KeyStore", "key_store_error", PayloadKind::text, "Could not read or save the API key file ({})"},
    {"Network", "network_error", PayloadKind::text, ""},
    {"ProviderAuth", "provider_auth_failed", PayloadKind::text, ""},
    {"RateLimited", "rate_limited", PayloadKind::text, ""},
    {"Transcription", "transcription_failed", PayloadKind::text, ""},
    {"Transform", "transform_failed", PayloadKind::text, ""},
    {"TransformRefused", "transform_refused", PayloadKind::none, "The model declined to process this transcript"},
    {"TransformTruncated", "transform_truncated", PayloadKind::none, "The output was too long and was not saved"},
    {"Template", "template_invalid", PayloadKind::text, ""},
    {"AudioInvalid", "audio_invalid", PayloadKind::text, "The recording could not be read: {}"},
    {"TranscriptInvalid", "transcript_invalid", PayloadKind::text, "transcript.md could not be reused: {}"},
    {"PipelineBusy", "pipeline_busy", PayloadKind::none, "This recording is already being processed"},
    {"PipelineInterrupted", "pipeline_interrupted", PayloadKind::none,
     "Processing was interrupted; Retry to finish"},
    {"RecordingNotFound", "recording_not_found", PayloadKind::none, "That recording does not exist"},
    {"PipelineStateMissing", "pipeline_state_missing", PayloadKind::none,
     "This recording has no pipeline state to retry"},
    {"DocumentNotFound", "document_not_found", PayloadKind::text, "{} has not been written yet"},
    {"ShortcutInvalid", "shortcut_invalid", PayloadKind::text, ""},
    {"ShortcutUnavailable", "shortcut_unavailable", PayloadKind::text, ""},
    {"HotCornerUnsupported", "hot_corner_unsupported", PayloadKind::none,
     "Hot corner is not available on this system"},
    {"SystemAudioDenied", "system_audio_denied", PayloadKind::none,
     "Recording continues with your microphone only. To include system audio, allow Quorvale in System "
     "Settings \u203a Privacy & Security \u203a Screen Recording, then restart Quorvale."},
    {"SystemAudioUnavailable", "system_audio_unavailable", PayloadKind::text, ""},
    {"WhisperUnavailable", "whisper_unavailable", PayloadKind::none,
     "This build does not include local transcription; choose OpenAI in Settings"},
    {"WhisperModelMissing", "whisper_model_missing", PayloadKind::none,
     "Download the local transcription model in Settings, then Retry"},
    {"WhisperModelInvalid", "whisper_model_invalid", PayloadKind::text,
     "The local transcription model could not be loaded: {}"},
    {"WriterUnavailable", "writer_unavailable", PayloadKind::none,
     "This build does not include writing on this computer; choose another writer in Settings"},
    {"WriterModelMissing", "writer_model_missing", PayloadKind::none,
     "Download the writing model in Settings \u203a Transcription, then Retry"},
    {"WriterFailed", "writer_failed", PayloadKind::text, "Writing on this computer failed: {}"},
    {"ModelDownload", "model_download_failed", PayloadKind::text, ""},
    {"ModelChecksumMismatch", "model_checksum_mismatch", PayloadKind::none,
     "The download was damaged and has been deleted. Try again"},
    {"ModelDownloadBusy", "model_download_busy", PayloadKind::none, "The model is already downloading"},
    {"InvalidOllamaUrl", "invalid_ollama_url", PayloadKind::none,
     "Enter an http:// or https:// URL without a username, password, query or fragment"},
    {"InvalidOllamaModel", "invalid_ollama_model", PayloadKind::none, "Enter an Ollama model name such as llama3.2"},
    {"InvalidProxy", "invalid_proxy", PayloadKind::text, ""},
    {"InvalidLanguage", "invalid_language", PayloadKind::none, "Choose a language from the list"},
    {"ProjectExists", "project_exists", PayloadKind::text, "A project named \u201c{}\u201d already exists"},
    {"ProjectBusy", "project_busy", PayloadKind::text,
     "\u201c{}\u201d is recording or being processed; try again when it's done"},
    {"ProjectNotFound", "project_not_found", PayloadKind::text, "There is no project named \u201c{}\u201d"},
    {"RecordingBusy", "recording_busy", PayloadKind::none,
     "This recording is still recording or being processed; try again when it's done"},
    {"ScreenshotUnsupported", "screenshot_unsupported", PayloadKind::none,
     "Screenshots are not available on this system yet"},
    {"Update", "update_failed", PayloadKind::text, "Could not update Quorvale: {}"},
    {"UpdateBusy", "update_busy", PayloadKind::none,
     "Finish or stop the recording and wait until it is processed, then restart to update"},
    {"ImportFailed", "import_failed", PayloadKind::text, ""},
}};

const VariantInfo& info(Kind kind) { return variants[static_cast<std::size_t>(kind)]; }

std::string fill_template(std::string_view pattern, std::string_view text) {
    std::string message;
    const std::size_t hole = pattern.find("{}");
    if (hole == std::string_view::npos) {
        return std::string(pattern);
    }
    message.reserve(pattern.size() + text.size());
    message.append(pattern.substr(0, hole));
    message.append(text);
    message.append(pattern.substr(hole + 2));
    return message;
}

std::string model_download_message(std::string_view reason) {
    if (reason == "disk full") {
        return "There isn't enough free disk space for the model. Free up some space and try again";
    }
    if (reason == "incomplete" || reason == "network error") {
        return "The download stopped. Check your internet connection and try again";
    }
    if ((reason.size() >= 5 && reason.starts_with("HTTP ")) || reason == "larger than expected" ||
        reason == "unexpected size") {
        return "The model can't be downloaded right now. Try again later";
    }
    return std::string(reason);
}

}  // namespace

AppError::AppError(Kind kind) : kind_(kind) { assert(payload_kind(kind) == PayloadKind::none); }

AppError::AppError(Kind kind, std::string text) : kind_(kind), payload_(std::move(text)) {
    assert(payload_kind(kind) == PayloadKind::text);
}

AppError::AppError(Kind kind, Provider provider) : kind_(kind), payload_(provider) {
    assert(payload_kind(kind) == PayloadKind::provider);
}

AppError::AppError(IoErrorKind failure) : kind_(Kind::Io), payload_(failure) {}

AppError::AppError(IoRefusal refusal) : kind_(Kind::Io), payload_(refusal) {}

std::string_view AppError::text() const {
    if (const auto* text = std::get_if<std::string>(&payload_)) {
        return *text;
    }
    if (const auto* failure = std::get_if<IoErrorKind>(&payload_)) {
        return io_error_kind_name(*failure);
    }
    if (const auto* refusal = std::get_if<IoRefusal>(&payload_)) {
        return io_refusal_name(*refusal);
    }
    return {};
}

std::optional<IoErrorKind> AppError::io_kind() const {
    if (const auto* failure = std::get_if<IoErrorKind>(&payload_)) {
        return *failure;
    }
    return std::nullopt;
}

std::optional<IoRefusal> AppError::io_refusal() const {
    if (const auto* refusal = std::get_if<IoRefusal>(&payload_)) {
        return *refusal;
    }
    return std::nullopt;
}

std::string_view AppError::code() const { return code_of(kind_); }
std::string_view AppError::code_of(Kind kind) { return info(kind).code; }
std::string_view AppError::variant_name(Kind kind) { return info(kind).name; }
AppError::PayloadKind AppError::payload_kind(Kind kind) { return info(kind).payload; }

std::string AppError::message() const {
    switch (kind_) {
        case Kind::MissingApiKey: {
            const Provider provider = std::get<Provider>(payload_);
            return fill_template(info(kind_).message, provider_display_name(provider));
        }
        case Kind::DocumentNotFound:
            if (text() == "output") {
                return "No output has been written for this recording yet";
            }
            break;
        case Kind::ModelDownload: return model_download_message(text());
        default: break;
    }
    const VariantInfo& variant = info(kind_);
    if (variant.message.empty()) {
        return std::string(text());
    }
    return fill_template(variant.message, text());
}

std::string AppError::text_form() const { return fmt::format("{}: {}", code(), message()); }

std::string AppError::diagnostic() const {
    const std::string_view name = variant_name(kind_);
    switch (payload_kind(kind_)) {
        case PayloadKind::none: return std::string(name);
        case PayloadKind::text:
            // A typed payload shows bare, so that it reads apart from the same word carried as text.
            if (!std::holds_alternative<std::string>(payload_)) {
                return fmt::format("{}({})", name, text());
            }
            return fmt::format("{}({:?})", name, text());
        case PayloadKind::provider:
            return fmt::format("{}({})", name, provider_name(std::get<Provider>(payload_)));
    }
    return std::string(name);
}

AppError app_error_from_io(IoErrorKind kind) {
    return AppError(kind);
}

AppError app_error_from_io(const std::error_code& error) { return app_error_from_io(io_error_kind_of(error)); }

AppError app_error_from_errno(int error_number) {
    return app_error_from_io(io_error_kind_from_errno(error_number));
}

AppError io_refused(IoRefusal refusal) {
    return AppError(refusal);
}

AppError io_error(std::string text) { return AppError(AppError::Kind::Io, std::move(text)); }

}  // namespace quorvale::base
