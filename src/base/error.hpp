#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/io_error_kind.hpp"
#include "base/provider.hpp"

namespace quorvale::base {

// The one error type of the program: a variant with a stable snake_case code and a user-facing message.
class AppError {
public:
    enum class Kind {
        InvalidProjectName, InvalidRoot, AlreadyRecording, NotRecording, MicPermissionDenied, MicUnavailable,
        Encoder, Io, Settings, MissingApiKey, InvalidApiKey, KeyStore, Network, ProviderAuth, RateLimited,
        Transcription, Transform, TransformRefused, TransformTruncated, Template, AudioInvalid,
        TranscriptInvalid, PipelineBusy, PipelineInterrupted, RecordingNotFound, PipelineStateMissing,
        DocumentNotFound, ShortcutInvalid, ShortcutUnavailable, HotCornerUnsupported, SystemAudioDenied,
        SystemAudioUnavailable, WhisperUnavailable, WhisperModelMissing, WhisperModelInvalid,
        WriterUnavailable, WriterModelMissing, WriterFailed, ModelDownload, ModelChecksumMismatch,
        ModelDownloadBusy, InvalidOllamaUrl, InvalidOllamaModel, InvalidProxy, InvalidLanguage, ProjectExists,
        ProjectBusy, ProjectNotFound, RecordingBusy, ScreenshotUnsupported, Update, UpdateBusy, ImportFailed,
    };
    static constexpr int kind_count = 53;

    // What a variant carries besides its kind.
    enum class PayloadKind { none, text, provider };
    using Payload = std::variant<std::monostate, std::string, Provider>;

    // A variant that carries nothing.
    explicit AppError(Kind kind);
    // A variant that carries a text.
    AppError(Kind kind, std::string text);
    // The MissingApiKey variant.
    AppError(Kind kind, Provider provider);

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The carried text, empty for variants without one.
    std::string_view text() const;

    std::string_view code() const;
    std::string message() const;
    // The code, ": " and the message; the form used in log lines.
    std::string text_form() const;
    // The variant name with its payload in parentheses, for the program's own diagnostics.
    std::string diagnostic() const;

    static std::string_view code_of(Kind kind);
    static std::string_view variant_name(Kind kind);
    static PayloadKind payload_kind(Kind kind);

    friend bool operator==(const AppError&, const AppError&) = default;

private:
    Kind kind_;
    Payload payload_;
};

template <typename T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected<AppError>(std::move(error)); }
inline std::unexpected<AppError> fail(AppError::Kind kind) { return fail(AppError(kind)); }
inline std::unexpected<AppError> fail(AppError::Kind kind, std::string text) {
    return fail(AppError(kind, std::move(text)));
}

// AppError::Io carrying the kind name of the failure and nothing else of it (no system text, no path).
AppError app_error_from_io(IoErrorKind kind);
AppError app_error_from_io(const std::error_code& error);
AppError app_error_from_errno(int error_number);
// AppError::Io carrying one of the program's own refusal words ("not_regular", "too_large", ...).
AppError io_error(std::string text);

}  // namespace quorvale::base
