/*
 * Checks what an AppError shows for its kind and payload, and how typed payloads are told apart
 * from plain text. One table with a row per kind drives the check of codes, messages and order;
 * further tables cover messages that hang on the payload, I/O kinds and refusals, Windows codes
 * and download reasons. Errors are built from a Kind directly or through helpers such as
 * app_error_from_io, io_refused and model_download_failed, then read back through the same
 * accessors. The recurring rule is that a typed payload and a text of the same words make
 * different errors.
 */
#include "base/error.hpp"
#include "base/model_download_reason.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>

namespace quorvale::base {
namespace {

using Kind = AppError::Kind;

// The views point at string literals, which live as long as the program, so a row can be kept in a
// static table.
struct Case {
    AppError error;
    std::string_view code;
    std::string_view message;
};

// Every variant once, with the carried text "X" where it has one.
const std::vector<Case>& all_variants() {
    // The order of the rows matters: the test below compares each row's position with the numeric
    // value of its kind. A new kind needs its row at the same place as in the enum, not at the end
    // of the table. The table is built on the first call and shared by reference after that.
    static const std::vector<Case> cases = {
        {AppError(Kind::InvalidProjectName, "X"), "invalid_project_name", "X"},
        {AppError(Kind::InvalidRoot, "X"), "invalid_root", "X"},
        {AppError(Kind::AlreadyRecording), "already_recording", "A recording is already in progress"},
        {AppError(Kind::NotRecording), "not_recording", "No recording is in progress"},
        {AppError(Kind::MicPermissionDenied), "mic_permission_denied",
         "Allow Quorvale under System Settings → Privacy & Security → Microphone"},
        {AppError(Kind::MicUnavailable, "X"), "mic_unavailable", "X"},
        {AppError(Kind::Encoder, "X"), "encoder_failed", "X"},
        {AppError(Kind::Io, "X"), "io_error", "X"},
        {AppError(Kind::Settings, "X"), "settings_error", "X"},
        {AppError(Kind::MissingApiKey, Provider::anthropic), "missing_api_key",
         "Add your Anthropic API key in Settings, then Retry"},
        {AppError(Kind::InvalidApiKey), "invalid_api_key", "That does not look like an API key"},
        {AppError(Kind::KeyStore, "X"), "key_store_error", "Could not read or save the API key file (X)"},
        {AppError(Kind::Network, "X"), "network_error", "X"},
        {AppError(Kind::ProviderAuth, "X"), "provider_auth_failed", "X"},
        {AppError(Kind::RateLimited, "X"), "rate_limited", "X"},
        {AppError(Kind::Transcription, "X"), "transcription_failed", "X"},
        {AppError(Kind::Transform, "X"), "transform_failed", "X"},
        {AppError(Kind::TransformRefused), "transform_refused", "The model declined to process this transcript"},
        {AppError(Kind::TransformTruncated), "transform_truncated", "The output was too long and was not saved"},
        {AppError(Kind::Template, "X"), "template_invalid", "X"},
        {AppError(Kind::AudioInvalid, "X"), "audio_invalid", "The recording could not be read: X"},
        {AppError(Kind::TranscriptInvalid, "X"), "transcript_invalid", "transcript.md could not be reused: X"},
        {AppError(Kind::PipelineBusy), "pipeline_busy", "This recording is already being processed"},
        {AppError(Kind::PipelineInterrupted), "pipeline_interrupted", "Processing was interrupted; Retry to finish"},
        {AppError(Kind::RecordingNotFound), "recording_not_found", "That recording does not exist"},
        {AppError(Kind::PipelineStateMissing), "pipeline_state_missing",
         "This recording has no pipeline state to retry"},
        {AppError(Kind::DocumentNotFound, "X"), "document_not_found", "X has not been written yet"},
        {AppError(Kind::ShortcutInvalid, "X"), "shortcut_invalid", "X"},
        {AppError(Kind::ShortcutUnavailable, "X"), "shortcut_unavailable", "X"},
        {AppError(Kind::HotCornerUnsupported), "hot_corner_unsupported", "Hot corner is not available on this system"},
        {AppError(Kind::SystemAudioDenied), "system_audio_denied",
         "Recording continues with your microphone only. To include system audio, allow Quorvale in System "
         "Settings › Privacy & Security › Screen Recording, then restart Quorvale."},
        {AppError(Kind::SystemAudioUnavailable, "X"), "system_audio_unavailable", "X"},
        {AppError(Kind::WhisperUnavailable), "whisper_unavailable",
         "This build does not include local transcription; choose OpenAI in Settings"},
        {AppError(Kind::WhisperModelMissing), "whisper_model_missing",
         "Download the local transcription model in Settings, then Retry"},
        {AppError(Kind::WhisperModelInvalid, "X"), "whisper_model_invalid",
         "The local transcription model could not be loaded: X"},
        {AppError(Kind::WriterUnavailable), "writer_unavailable",
         "This build does not include writing on this computer; choose another writer in Settings"},
        {AppError(Kind::WriterModelMissing), "writer_model_missing",
         "Download the writing model in Settings › Transcription, then Retry"},
        {AppError(Kind::WriterFailed, "X"), "writer_failed", "Writing on this computer failed: X"},
        {AppError(Kind::ModelDownload, "X"), "model_download_failed", "X"},
        {AppError(Kind::ModelChecksumMismatch), "model_checksum_mismatch",
         "The download was damaged and has been deleted. Try again"},
        {AppError(Kind::ModelDownloadBusy), "model_download_busy", "The model is already downloading"},
        {AppError(Kind::InvalidOllamaUrl), "invalid_ollama_url",
         "Enter an http:// or https:// URL without a username, password, query or fragment"},
        {AppError(Kind::InvalidOllamaModel), "invalid_ollama_model", "Enter an Ollama model name such as llama3.2"},
        {AppError(Kind::InvalidProxy, "X"), "invalid_proxy", "X"},
        {AppError(Kind::InvalidLanguage), "invalid_language", "Choose a language from the list"},
        {AppError(Kind::ProjectExists, "X"), "project_exists", "A project named “X” already exists"},
        {AppError(Kind::ProjectBusy, "X"), "project_busy",
         "“X” is recording or being processed; try again when it's done"},
        {AppError(Kind::ProjectNotFound, "X"), "project_not_found", "There is no project named “X”"},
        {AppError(Kind::RecordingBusy), "recording_busy",
         "This recording is still recording or being processed; try again when it's done"},
        {AppError(Kind::ScreenshotUnsupported), "screenshot_unsupported",
         "Screenshots are not available on this system yet"},
        {AppError(Kind::Update, "X"), "update_failed", "Could not update Quorvale: X"},
        {AppError(Kind::UpdateBusy), "update_busy",
         "Finish or stop the recording and wait until it is processed, then restart to update"},
        {AppError(Kind::ImportFailed, "X"), "import_failed", "X"},
    };
    return cases;
}

TEST(AppError, EveryVariantHasItsCodeAndMessageInDeclarationOrder) {
    const auto& cases = all_variants();
    // A kind added without a row here makes the sizes differ and ends the test before the rows are
    // compared.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(AppError::kind_count));
    // Collects the codes to prove them distinct: a set drops duplicates, so two kinds with one
    // code would leave it smaller than the table.
    std::set<std::string_view> codes;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& item = cases[index];
        // Names the row in any failure inside the loop, since the checks themselves show just the
        // differing values.
        SCOPED_TRACE(std::string(item.code));
        // Kinds must count up from 0 without gaps for this to hold. InvalidProjectName is 0,
        // InvalidRoot is 1, and so on.
        EXPECT_EQ(static_cast<std::size_t>(item.error.kind()), index);
        EXPECT_EQ(item.error.code(), item.code);
        EXPECT_EQ(item.error.message(), item.message);
        // The text form joins code and message with a colon and a space, so the Io row reads
        // "io_error: X".
        EXPECT_EQ(item.error.text_form(), std::string(item.code) + ": " + std::string(item.message));
        codes.insert(item.error.code());
    }
    EXPECT_EQ(codes.size(), cases.size());
}

TEST(AppError, MessagesThatDependOnThePayload) {
    struct Row {
        AppError error;
        std::string_view message;
    };
    // Both OpenAI providers share one sentence. For DocumentNotFound, exactly "output" has a
    // sentence of its own; "Output" differs in case and goes through the general form, as
    // transcript.md does. An empty text is not replaced: AudioInvalid keeps its prefix with
    // nothing after it, and Network gives an empty message.
    const Row rows[] = {
        {AppError(Kind::MissingApiKey, Provider::openai), "Add your OpenAI API key in Settings, then Retry"},
        {AppError(Kind::MissingApiKey, Provider::openai_writing), "Add your OpenAI API key in Settings, then Retry"},
        {AppError(Kind::DocumentNotFound, "output"), "No output has been written for this recording yet"},
        {AppError(Kind::DocumentNotFound, "transcript.md"), "transcript.md has not been written yet"},
        {AppError(Kind::DocumentNotFound, "Output"), "Output has not been written yet"},
        // A download's sentence is its typed reason's; a text of its own, whatever it reads, is shown as written.
        {model_download_failed(ModelDownloadReason::DiskFull),
         "There isn't enough free disk space for the model. Free up some space and try again"},
        {AppError(Kind::ModelDownload, "disk full"), "disk full"},
        {AppError(Kind::ModelDownload, "disk full "), "disk full "},
        {model_download_failed(ModelDownloadReason::Incomplete),
         "The download stopped. Check your internet connection and try again"},
        {model_download_failed(ModelDownloadReason::NetworkError),
         "The download stopped. Check your internet connection and try again"},
        {model_download_http_failed(503), "The model can't be downloaded right now. Try again later"},
        {model_download_failed(ModelDownloadReason::LargerThanExpected),
         "The model can't be downloaded right now. Try again later"},
        {model_download_failed(ModelDownloadReason::UnexpectedSize),
         "The model can't be downloaded right now. Try again later"},
        {AppError(Kind::ModelDownload, "HTTP"), "HTTP"},
        {AppError(Kind::ModelDownload, "HTTP 503 Service Unavailable"), "HTTP 503 Service Unavailable"},
        {AppError(Kind::ModelDownload, "http 503"), "http 503"},
        {AppError(Kind::AudioInvalid, ""), "The recording could not be read: "},
        {AppError(Kind::Network, ""), ""},
    };
    for (const Row& row : rows) {
        // The diagnostic identifies the row better than its message, which is empty in one row and
        // shared by several others.
        SCOPED_TRACE(row.error.diagnostic());
        EXPECT_EQ(row.error.message(), row.message);
    }
}

// A kind without a payload shows its bare name, a text payload is put in quotes, and a provider
// appears unquoted by its enumerator name.
TEST(AppError, DiagnosticFormNamesTheVariantAndPayload) {
    EXPECT_EQ(AppError(Kind::NotRecording).diagnostic(), "NotRecording");
    EXPECT_EQ(AppError(Kind::Io, "NotFound").diagnostic(), "Io(\"NotFound\")");
    EXPECT_EQ(AppError(Kind::MissingApiKey, Provider::openai_writing).diagnostic(), "MissingApiKey(openai_writing)");
}

TEST(AppError, IoFailuresCarryOnlyTheKindName) {
    // The overload that takes an error_code reports the failed lookup through it instead of
    // throwing, which gives the test a real system error to convert.
    std::error_code error;
    (void)std::filesystem::file_size("/nonexistent/quorvale/file", error);
    // Without a failure there would be nothing to convert, so the test ends here if the path
    // exists after all.
    ASSERT_TRUE(error);
    const AppError converted = app_error_from_io(error);
    EXPECT_EQ(converted.code(), "io_error");
    // The message is the kind name alone; neither the path nor the system's own wording gets into
    // it.
    EXPECT_EQ(converted.message(), "NotFound");
    EXPECT_EQ(app_error_from_errno(EACCES).message(), "PermissionDenied");
    EXPECT_EQ(app_error_from_errno(ENOSPC).message(), "StorageFull");
    // An errno value without a mapping falls back to Uncategorized instead of failing.
    EXPECT_EQ(app_error_from_errno(12345).message(), "Uncategorized");
}

TEST(AppError, IoFailuresAndRefusalsAreTypedAndShowTheirNames) {
    // At most one of kind and refusal is set in a row. Both are empty when the error carries plain
    // text, even if that text spells the name of a kind or refusal.
    struct Row {
        AppError error;
        std::optional<IoErrorKind> kind;
        std::optional<IoRefusal> refusal;
        std::string_view message;
        // The quotes tell the payloads apart: a typed kind gives Io(NotFound), while the same word
        // as text gives Io("NotFound").
        std::string_view diagnostic;
    };
    const Row rows[] = {
        {app_error_from_io(IoErrorKind::NotFound), IoErrorKind::NotFound, std::nullopt, "NotFound",
         "Io(NotFound)"},
        {app_error_from_errno(EISDIR), IoErrorKind::IsADirectory, std::nullopt, "IsADirectory",
         "Io(IsADirectory)"},
        {io_refused(IoRefusal::Symlink), std::nullopt, IoRefusal::Symlink, "symlink", "Io(symlink)"},
        {io_refused(IoRefusal::TooLarge), std::nullopt, IoRefusal::TooLarge, "too_large", "Io(too_large)"},
        {io_refused(IoRefusal::NotRegular), std::nullopt, IoRefusal::NotRegular, "not_regular",
         "Io(not_regular)"},
        {io_refused(IoRefusal::NotOwner), std::nullopt, IoRefusal::NotOwner, "not_owner", "Io(not_owner)"},
        // The same words as an error's own text are no kind and no refusal.
        {io_error("NotFound"), std::nullopt, std::nullopt, "NotFound", "Io(\"NotFound\")"},
        {io_error("too_large"), std::nullopt, std::nullopt, "too_large", "Io(\"too_large\")"},
        {AppError(Kind::Settings, "too_large"), std::nullopt, std::nullopt, "too_large",
         "Settings(\"too_large\")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.diagnostic);
        EXPECT_EQ(row.error.io_kind(), row.kind);
        EXPECT_EQ(row.error.io_refusal(), row.refusal);
        EXPECT_EQ(row.error.message(), row.message);
        // For these errors text() and message() agree, because neither Io nor Settings adds words
        // around its payload. That is not so for every kind: AudioInvalid puts a sentence in
        // front.
        EXPECT_EQ(row.error.text(), row.message);
        EXPECT_EQ(row.error.diagnostic(), row.diagnostic);
    }
    // A refusal has no code of its own; callers that see just the code cannot tell it from other
    // I/O errors and need io_refusal() for that.
    EXPECT_EQ(io_refused(IoRefusal::TooLarge).code(), "io_error");
    // Equality takes in the typed payload. These two have the same code and the same message, yet
    // they must compare unequal.
    EXPECT_NE(io_refused(IoRefusal::TooLarge), io_error("too_large"));
    EXPECT_NE(app_error_from_io(IoErrorKind::NotFound), io_error("NotFound"));
}

TEST(IoErrorKind, WindowsCodesMapByTheTable) {
    struct Row {
        std::uint32_t code;
        std::string_view kind;
    };
    // Several codes may share a kind, as 2 and 67 do here. Both 0 and the unlisted 99999 give
    // Uncategorized, so the mapping has an answer for codes outside its table. The codes are
    // passed as plain numbers, so the test needs no Windows headers.
    const Row rows[] = {{2, "NotFound"},           {67, "NotFound"},          {5, "PermissionDenied"},
                        {10061, "ConnectionRefused"}, {232, "BrokenPipe"},    {183, "AlreadyExists"},
                        {15403, "TimedOut"},       {112, "StorageFull"},      {206, "InvalidFilename"},
                        {1117, "InputOutputError"}, {4, "TooManyOpenFiles"},  {0, "Uncategorized"},
                        {99999, "Uncategorized"}};
    for (const Row& row : rows) {
        // Compares names instead of enumerators, so the mapping and the naming are checked
        // together; the code is printed because many rows could fail with the same kind.
        EXPECT_EQ(io_error_kind_name(io_error_kind_from_windows_code(row.code)), row.kind) << row.code;
    }
}

// The reason travels typed beside its text, which the events and logs carry unchanged; an error made from the
// same text carries no reason.
TEST(ModelDownloadReason, EachReasonTravelsTypedBesideItsText) {
    struct Row {
        AppError error;
        std::string_view text;
        // HTTP failures share the one reason HttpStatus; the number itself is kept in the text, so
        // 404 gives "HTTP 404".
        ModelDownloadReason reason;
    };
    const Row rows[] = {
        {model_download_failed(ModelDownloadReason::DiskFull), "disk full", ModelDownloadReason::DiskFull},
        {model_download_failed(ModelDownloadReason::Incomplete), "incomplete", ModelDownloadReason::Incomplete},
        {model_download_failed(ModelDownloadReason::NetworkError), "network error",
         ModelDownloadReason::NetworkError},
        {model_download_failed(ModelDownloadReason::LargerThanExpected), "larger than expected",
         ModelDownloadReason::LargerThanExpected},
        {model_download_failed(ModelDownloadReason::UnexpectedSize), "unexpected size",
         ModelDownloadReason::UnexpectedSize},
        {model_download_http_failed(404), "HTTP 404", ModelDownloadReason::HttpStatus},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.error.code(), "model_download_failed");
        EXPECT_EQ(row.error.text(), row.text);
        // The accessor returns an optional, and comparing it with a plain reason also fails when
        // it is empty.
        EXPECT_EQ(row.error.model_download_reason(), row.reason);
        // Builds a twin with the same kind and text but no typed reason. It must differ from the
        // row's error and report no reason, which shows that the reason is not parsed back out of
        // the text.
        const AppError as_text(Kind::ModelDownload, std::string(row.text));
        EXPECT_NE(row.error, as_text);
        EXPECT_EQ(as_text.model_download_reason(), std::nullopt);
    }
    // Another kind with a familiar text gives no reason either.
    EXPECT_EQ(AppError(Kind::Io, "disk full").model_download_reason(), std::nullopt);
}

}  // namespace
}  // namespace quorvale::base
