#pragma once

#include <array>
#include <string_view>

#include "app/provider.hpp"
#include "ipc/enum_names.hpp"

// The enumerations whose values cross to the pages or are stored in JSON files. Each value's JSON name is
// given beside the enumeration, in declaration order; enum_name() and enum_from_name() convert.
namespace quorvale::ipc {

// The kind of speech a recording holds; it chooses the template and the output document.
enum class RecordingType { meeting, brainstorm, prompt };
template <>
struct EnumNames<RecordingType> {
    static constexpr std::array<std::string_view, 3> names{"meeting", "brainstorm", "prompt"};
};

enum class TranscriptionEngine { openai, whisper };
template <>
struct EnumNames<TranscriptionEngine> {
    static constexpr std::array<std::string_view, 2> names{"openai", "whisper"};
};

// The writer of the document.
enum class TransformProvider { claude, openai, ollama, claude_code, local };
template <>
struct EnumNames<TransformProvider> {
    static constexpr std::array<std::string_view, 5> names{"claude", "openai", "ollama", "claude_code",
                                                           "local"};
};

enum class ShareFormat { zip, html };
template <>
struct EnumNames<ShareFormat> {
    static constexpr std::array<std::string_view, 2> names{"zip", "html"};
};

enum class Corner { top_left, top_right, bottom_left, bottom_right };
template <>
struct EnumNames<Corner> {
    static constexpr std::array<std::string_view, 4> names{"top-left", "top-right", "bottom-left",
                                                           "bottom-right"};
};

enum class Modifier { alt, ctrl, cmd, shift };
template <>
struct EnumNames<Modifier> {
    static constexpr std::array<std::string_view, 4> names{"alt", "ctrl", "cmd", "shift"};
};

// Why the hot corner is not available.
enum class UnsupportedReason { wayland, platform };
template <>
struct EnumNames<UnsupportedReason> {
    static constexpr std::array<std::string_view, 2> names{"wayland", "platform"};
};

enum class PipelineStage { transcribing, transforming, done, failed };
template <>
struct EnumNames<PipelineStage> {
    static constexpr std::array<std::string_view, 4> names{"transcribing", "transforming", "done", "failed"};
};

// Where an import started: a file the user chose, or the watched folder.
enum class ImportSource { file, watch };
template <>
struct EnumNames<ImportSource> {
    static constexpr std::array<std::string_view, 2> names{"file", "watch"};
};

// Where a search hit's best match is, which is also the tab that opens it.
enum class SearchField { title, output, transcript, project };
template <>
struct EnumNames<SearchField> {
    static constexpr std::array<std::string_view, 4> names{"title", "output", "transcript", "project"};
};

// Which document of a recording to read.
enum class DocKind { output, transcript };
template <>
struct EnumNames<DocKind> {
    static constexpr std::array<std::string_view, 2> names{"output", "transcript"};
};

// What a running recording captures.
enum class Capture { mic_system, mic_only };
template <>
struct EnumNames<Capture> {
    static constexpr std::array<std::string_view, 2> names{"micSystem", "micOnly"};
};

enum class PermissionKind { microphone, screen_recording };
template <>
struct EnumNames<PermissionKind> {
    static constexpr std::array<std::string_view, 2> names{"microphone", "screenRecording"};
};

enum class Access { granted, denied, not_asked };
template <>
struct EnumNames<Access> {
    static constexpr std::array<std::string_view, 3> names{"granted", "denied", "notAsked"};
};

// Whether a local model is missing, downloading or ready.
enum class ModelState { missing, downloading, ready };
template <>
struct EnumNames<ModelState> {
    static constexpr std::array<std::string_view, 3> names{"missing", "downloading", "ready"};
};

// The state of a running model download.
enum class DownloadState { downloading, ready, failed };
template <>
struct EnumNames<DownloadState> {
    static constexpr std::array<std::string_view, 3> names{"downloading", "ready", "failed"};
};

// What a project is busy with; renaming and deleting need it idle.
enum class ProjectActivity { idle, recording, processing };
template <>
struct EnumNames<ProjectActivity> {
    static constexpr std::array<std::string_view, 3> names{"idle", "recording", "processing"};
};

// The API-key slots of the key store.
using app::Provider;
template <>
struct EnumNames<Provider> {
    static constexpr std::array<std::string_view, 3> names{"openai", "anthropic", "openai_writing"};
};

// The fixed links the settings window may open; each stands for one address fixed in the program.
enum class Link { website, studio, changelog, openai_keys, anthropic_keys };
template <>
struct EnumNames<Link> {
    static constexpr std::array<std::string_view, 5> names{"website", "studio", "changelog", "openai-keys",
                                                           "anthropic-keys"};
};

enum class UpdateState { idle, checking, up_to_date, available, downloading, ready, failed };
template <>
struct EnumNames<UpdateState> {
    static constexpr std::array<std::string_view, 7> names{"idle",        "checking", "upToDate", "available",
                                                           "downloading", "ready",    "failed"};
};

// A menu command carried out by the main window.
enum class MenuAction {
    new_project,
    import_audio,
    toggle_recording,
    kind_meeting,
    kind_brainstorm,
    kind_prompt,
    zoom_in,
    zoom_out,
    zoom_reset,
};
template <>
struct EnumNames<MenuAction> {
    static constexpr std::array<std::string_view, 9> names{
        "new-project", "import-audio", "toggle-recording", "kind:meeting", "kind:brainstorm",
        "kind:prompt", "zoom-in",      "zoom-out",         "zoom-reset"};
};

// How requests reach the internet.
enum class ProxyMode { system, none, manual };
template <>
struct EnumNames<ProxyMode> {
    static constexpr std::array<std::string_view, 3> names{"system", "none", "manual"};
};

// Where the system proxy was found.
enum class ProxyOrigin { environment, macos, windows };
template <>
struct EnumNames<ProxyOrigin> {
    static constexpr std::array<std::string_view, 3> names{"environment", "macos", "windows"};
};

// A system proxy configuration the program cannot follow.
enum class ProxyUnsupported { script, auto_detect };
template <>
struct EnumNames<ProxyUnsupported> {
    static constexpr std::array<std::string_view, 2> names{"script", "autoDetect"};
};

// Where screenshot links go in the transcript: at the moment they were taken, or all at the end.
enum class ScreenshotPlacement { inline_, end };
template <>
struct EnumNames<ScreenshotPlacement> {
    static constexpr std::array<std::string_view, 2> names{"inline", "end"};
};

// What a screenshot link points to: the full path, or the file name relative to the recording folder.
enum class ScreenshotLinks { path, name };
template <>
struct EnumNames<ScreenshotLinks> {
    static constexpr std::array<std::string_view, 2> names{"path", "name"};
};

}  // namespace quorvale::ipc
