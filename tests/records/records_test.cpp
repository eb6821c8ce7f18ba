/*
 * Pins the exact JSON of the records: member order, null against left out, indentation and the
 * wording of read errors. Small helpers write a record as compact or indented text, or read one
 * and return the reason it failed. Most tests compare whole strings, so renaming, moving or adding
 * a member shows up here. Records are read in two ways, from text, where errors carry a line and
 * column, and from an already parsed value, where they do not.
 */
#include "records/records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvale::records {
namespace {

// Calls value() on the result, so a record that cannot be written throws and fails the test.
template <typename T>
std::string compact(const T& value) {
    return json::to_compact(value).value();
}

template <typename T>
std::string indented(const T& value) {
    return json::to_indented(value).value();
}

// Folds success and failure into one string: "read" when the text was accepted, otherwise the
// error. This lets a single comparison cover both outcomes.
template <typename T>
std::string text_reason(std::string_view text) {
    auto read = json::from_text<T>(text);
    return read ? "read" : read.error().text();
}

// Parses the text into a value first, so the reasons name no line or column. The text itself must
// be valid JSON, since the failure tested here is in the record and not in the syntax.
template <typename T>
std::string value_reason(std::string_view text) {
    auto read = json::from_value<T>(json::Value::parse(text));
    return read ? "read" : read.error().text();
}

// Sets root and leaves the other members as the struct initialises them, so the tests built on
// this pin those initial values.
Settings default_settings() {
    Settings settings;
    settings.root = "/home/me/Documents/Quorvale";
    return settings;
}

TEST(SettingsRecord, DefaultsCompact) {
    EXPECT_EQ(
        compact(default_settings()),
        R"({"root":"/home/me/Documents/Quorvale","lastProject":"Inbox","lastType":"meeting",)"
        R"("shortcut":"CommandOrControl+Shift+Space","screenshotShortcut":"Control+Shift+S",)"
        R"("hotCorner":{"enabled":false,"corner":"top-left","modifier":"alt"},"transcription":"openai",)"
        R"("transformProvider":"claude","ollamaBaseUrl":"http://localhost:11434","ollamaModel":"llama3.2",)"
        R"("screenshotPlacement":"inline","screenshotLinks":"name","language":"auto","share":{"format":"zip"},)"
        R"("exportDir":null,"autoUpdate":true,"onboarded":false,"watchDir":null,"watchOn":false,)"
        R"("watchKind":"meeting","offerDownloads":false,"proxyMode":"system","proxyUrl":"","proxyUsername":"",)"
        R"("proxyBypass":"","version":1})");
}

// The expected text uses two spaces for each level and has no newline after the last brace. Its
// spacing is compared exactly, so reformatting this literal breaks the test.
constexpr std::string_view default_settings_file = R"({
  "root": "/home/me/Documents/Quorvale",
  "lastProject": "Inbox",
  "lastType": "meeting",
  "shortcut": "CommandOrControl+Shift+Space",
  "screenshotShortcut": "Control+Shift+S",
  "hotCorner": {
    "enabled": false,
    "corner": "top-left",
    "modifier": "alt"
  },
  "transcription": "openai",
  "transformProvider": "claude",
  "ollamaBaseUrl": "http://localhost:11434",
  "ollamaModel": "llama3.2",
  "screenshotPlacement": "inline",
  "screenshotLinks": "name",
  "language": "auto",
  "share": {
    "format": "zip"
  },
  "exportDir": null,
  "autoUpdate": true,
  "onboarded": false,
  "watchDir": null,
  "watchOn": false,
  "watchKind": "meeting",
  "offerDownloads": false,
  "proxyMode": "system",
  "proxyUrl": "",
  "proxyUsername": "",
  "proxyBypass": "",
  "version": 1
})";

// Writing and reading are checked against the same literal, so a mistake made in both directions
// alike cannot hide.
TEST(SettingsRecord, DefaultsIndentedAndReadBack) {
    EXPECT_EQ(indented(default_settings()), default_settings_file);
    auto read = json::from_text<Settings>(default_settings_file);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, default_settings());
}

TEST(SettingsRecord, FoldersAreWrittenWhenSet) {
    Settings settings = default_settings();
    settings.exportDir = "/home/me/Exports";
    settings.watchDir = "/home/me/Inbox \"drop\"";
    std::string text = compact(settings);
    EXPECT_NE(text.find(R"("exportDir":"/home/me/Exports")"), std::string::npos);
    EXPECT_NE(text.find(R"("watchDir":"/home/me/Inbox \"drop\"")"), std::string::npos);

    // The byte 0xFF cannot occur in UTF-8, while a path on Linux may hold it. Writing the settings
    // then fails as a whole instead of putting a damaged path in the text.
    settings.watchDir = std::filesystem::path(std::string("/home/\xFF"));
    EXPECT_EQ(json::to_indented(settings).error(), "path contains invalid UTF-8 characters");
}

// A record can be read from an object by name or from an array by position. In an array the
// members must come in the order of the struct, and both too few and too many elements are
// refused.
TEST(SettingsParts, HotCornerAndShareDefaultsFromArguments) {
    EXPECT_EQ(json::from_value<HotCornerConfig>(json::Value::parse(R"([true,"top-left","alt"])")).value(),
              (HotCornerConfig{true, Corner::top_left, Modifier::alt}));
    EXPECT_EQ(value_reason<HotCornerConfig>(R"([true,"top-left"])"),
              "invalid length 2, expected struct HotCornerConfig with 3 elements");
    // The unknown member x is skipped whatever it holds, here an array.
    EXPECT_EQ(
        value_reason<HotCornerConfig>(R"({"enabled":true,"corner":"top-right","modifier":"cmd","x":[]})"),
        "read");
    EXPECT_EQ(value_reason<HotCornerConfig>(R"({"enabled":true})"), "missing field `corner`");
    EXPECT_EQ(value_reason<HotCornerConfig>(R"("top-left")"),
              "invalid type: string \"top-left\", expected struct HotCornerConfig");
    EXPECT_EQ(json::from_value<ShareDefaults>(json::Value::parse(R"({"format":"html"})")).value().format,
              ShareFormat::html);
    // The wording follows the number of members: "1 element" here, "3 elements" for the hot corner
    // above.
    EXPECT_EQ(value_reason<ShareDefaults>("[]"),
              "invalid length 0, expected struct ShareDefaults with 1 element");
    // Surplus elements get a message of their own, which gives the length found but not the length
    // of the struct.
    EXPECT_EQ(value_reason<ShareDefaults>(R"(["zip","html"])"),
              "invalid length 2, expected fewer elements in array");
}

// The fields are filled by position: the empty one after the output is the language, the last is
// the error's provider. A member added in the middle of the struct shifts those after it.
PipelineState done_state() {
    return PipelineState{1,
                         RecordingType::meeting,
                         PipelineStage::done,
                         std::nullopt,
                         std::nullopt,
                         "summary.md",
                         std::nullopt,
                         "2026-11-15T19:51:07",
                         std::nullopt};
}

// Two kinds of absence live in one record. An empty errorCode is written as null, while an empty
// language leaves out its line altogether. Once set, the language stands between output and
// updatedAt.
TEST(PipelineFile, LanguageLineOnlyWhenKnown) {
    PipelineState state = done_state();
    EXPECT_EQ(
        indented(state),
        "{\n  \"version\": 1,\n  \"kind\": \"meeting\",\n  \"stage\": \"done\",\n  \"errorCode\": null,\n"
        "  \"errorMessage\": null,\n  \"output\": \"summary.md\",\n  \"updatedAt\": "
        "\"2026-11-15T19:51:07\"\n}");
    state.language = "en";
    EXPECT_EQ(
        indented(state),
        "{\n  \"version\": 1,\n  \"kind\": \"meeting\",\n  \"stage\": \"done\",\n  \"errorCode\": null,\n"
        "  \"errorMessage\": null,\n  \"output\": \"summary.md\",\n  \"language\": \"en\",\n"
        "  \"updatedAt\": \"2026-11-15T19:51:07\"\n}");
    EXPECT_EQ(json::from_text<PipelineState>(indented(state)).value(), state);
}

// The provider comes after updatedAt, at the end of the object, and is left out when empty.
// Reading treats a missing provider as empty, so text without it stays readable.
TEST(PipelineFile, FailureNamesItsServiceOnlyWhenItHasOne) {
    PipelineState state = done_state();
    state.stage = PipelineStage::failed;
    state.output = std::nullopt;
    state.errorCode = "missing_api_key";
    state.errorMessage = "Add your Anthropic API key in Settings, then Retry";
    state.errorProvider = base::Provider::anthropic;
    const std::string text = indented(state);
    EXPECT_TRUE(text.ends_with("  \"updatedAt\": \"2026-11-15T19:51:07\",\n  \"errorProvider\": \"anthropic\"\n}"))
        << text;
    EXPECT_EQ(json::from_text<PipelineState>(text).value(), state);

    // A file from before failures named their service still reads.
    const auto older = json::from_text<PipelineState>(
        R"({"version":1,"kind":"meeting","stage":"failed","errorCode":"missing_api_key",)"
        R"("errorMessage":"Add your OpenAI API key in Settings, then Retry","output":null,"updatedAt":"t"})");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->errorProvider, std::nullopt);
    // An unknown provider fails the whole read even though the member is optional. Column 87 is
    // the closing quote of "ollama".
    EXPECT_EQ(text_reason<PipelineState>(
                  R"({"version":1,"kind":"meeting","stage":"failed","updatedAt":"t","errorProvider":"ollama"})"),
              "unknown variant `ollama`, expected one of `openai`, `anthropic`, `openai_writing` at line 1 column 87");
}

TEST(PipelineFile, ReadingFailures) {
    // Holds the members without braces, so that each case can append its own. The doubled braces
    // in the format strings are how fmt writes a literal brace.
    std::string_view base = R"("version":1,"kind":"prompt","stage":"failed","updatedAt":"t")";
    EXPECT_EQ(text_reason<PipelineState>(fmt::format("{{{},\"comment\":\"x\",\"language\":null}}", base)),
              "read");
    // A repeated member is an error even when both values agree. It is reported at the end of the
    // second key, column 71, before its value is read.
    EXPECT_EQ(text_reason<PipelineState>(fmt::format("{{{},\"version\":1}}", base)),
              "duplicate field `version` at line 1 column 71");
    // A missing member is noticed only when the object ends, so the column is that of the closing
    // brace.
    EXPECT_EQ(text_reason<PipelineState>(R"({"version":1,"kind":"prompt","stage":"failed"})"),
              "missing field `updatedAt` at line 1 column 46");
    EXPECT_EQ(text_reason<PipelineState>(R"({"version":1,"kind":"prompt","stage":"paused","updatedAt":"t"})"),
              "unknown variant `paused`, expected one of `transcribing`, `transforming`, `done`, `failed` at "
              "line 1 column 45");
    // Six elements are given, yet the message says 7. The seventh, the language, may be absent and
    // is passed over; the next one, updatedAt, is required, and seven places come before it.
    EXPECT_EQ(text_reason<PipelineState>(R"([1,"meeting","done",null,null,"summary.md"])"),
              "invalid length 7, expected struct PipelineState with 9 elements at line 1 column 43");
    EXPECT_EQ(text_reason<PipelineState>(R"("x")"),
              "invalid type: string \"x\", expected struct PipelineState at line 1 "
              "column 3");
}

TEST(ScreenshotsFile, ListOfShotsIndented) {
    std::vector<Shot> shots{{"shot-1.png", 1000}, {"shot-2.png", 5000}};
    constexpr std::string_view file = R"([
  {
    "file": "shot-1.png",
    "offsetMs": 1000
  },
  {
    "file": "shot-2.png",
    "offsetMs": 5000
  }
])";
    EXPECT_EQ(indented(shots), file);
    EXPECT_EQ(json::from_text<std::vector<Shot>>(file).value(), shots);
    // The error comes from the inner array, so column 10 is its closing bracket and not the end of
    // the list.
    EXPECT_EQ(text_reason<std::vector<Shot>>(R"([["a.png"]])"),
              "invalid length 1, expected struct Shot with 2 elements at line 1 column 10");
    EXPECT_EQ(text_reason<std::vector<Shot>>(R"([{"file":"a.png"}])"),
              "missing field `offsetMs` at line 1 column 17");
    // A number is no record at all, so it is refused where it stands, at column 2.
    EXPECT_EQ(text_reason<std::vector<Shot>>(R"([1])"),
              "invalid type: integer `1`, expected struct Shot at line 1 column 2");
}

TEST(ImportFile, TitleIsDefaulted) {
    ImportInfo info{ImportSource::watch, "memo.m4a", std::nullopt, "2026-11-15T19:51", "2026-11-15T19:53:07"};
    EXPECT_EQ(compact(info),
              R"({"source":"watch","original":"memo.m4a","title":null,"recordedAt":"2026-11-15T19:51",)"
              R"("importedAt":"2026-11-15T19:53:07"})");
    EXPECT_EQ(json::from_text<ImportInfo>(compact(info)).value(), info);
    // A title that is left out reads the same as one written as null; writing uses null.
    auto without = json::from_text<ImportInfo>(
        R"({"source":"file","original":"a.wav","recordedAt":"2026-01-01T10:00","importedAt":"2026-01-01T10:00:00"})");
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->title);
    // Two elements are given and the title in third place may be absent, so the count stops at 3,
    // before the required recordedAt.
    EXPECT_EQ(text_reason<ImportInfo>(R"(["file","a.wav"])"),
              "invalid length 3, expected struct ImportInfo with 5 elements at line 1 column 16");
    // With two variants the message joins them with "or"; longer lists are introduced by "one of".
    EXPECT_EQ(
        text_reason<ImportInfo>(R"({"source":"drop","original":"a","recordedAt":"r","importedAt":"i"})"),
        "unknown variant `drop`, expected `file` or `watch` at line 1 column 16");
}

TEST(StatusRecords, GoldenPayloads) {
    EXPECT_EQ(compact(RecordingStatus{}),
              R"({"recording":false,"project":null,"kind":null,"dir":null,"elapsedMs":0,"capture":null})");
    EXPECT_EQ(compact(RecordingStatus{true, "Work", RecordingType::prompt, "20261115-1951", 1234,
                                      Capture::mic_system}),
              R"({"recording":true,"project":"Work","kind":"prompt","dir":"20261115-1951","elapsedMs":1234,)"
              R"("capture":"micSystem"})");
    EXPECT_EQ(compact(RecordingLevel{0.0f, std::nullopt}), R"({"mic":0.0,"system":null})");
    // JSON has no NaN, so a level that is not a number is written as null, just like a level that
    // is absent. A reader cannot tell the two apart.
    EXPECT_EQ(compact(RecordingLevel{0.5f, std::numeric_limits<float>::quiet_NaN()}),
              R"({"mic":0.5,"system":null})");

    // The last field is the provider of the error. While it is empty the output has no such
    // member, whereas the other empty fields appear as null.
    PipelineStatus status{"Work",
                          "20261115-1951",
                          PipelineStage::transcribing,
                          ChunkProgress{3, 5},
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
    EXPECT_EQ(
        compact(status),
        R"({"project":"Work","folder":"20261115-1951","stage":"transcribing","chunk":{"index":3,"total":5},)"
        R"("output":null,"errorCode":null,"errorMessage":null})");
    status.stage = PipelineStage::failed;
    // Clearing the chunk keeps its member in the output as null.
    status.chunk = std::nullopt;
    status.errorCode = "missing_api_key";
    status.errorMessage = "Add your Anthropic API key in Settings, then Retry";
    status.errorProvider = base::Provider::anthropic;
    EXPECT_EQ(compact(status),
              R"({"project":"Work","folder":"20261115-1951","stage":"failed","chunk":null,"output":null,)"
              R"("errorCode":"missing_api_key","errorMessage":"Add your Anthropic API key in Settings, then Retry",)"
              R"("errorProvider":"anthropic"})");

    EXPECT_EQ(compact(ShortcutStatus{"Control+Shift+S", true, std::nullopt}),
              R"({"accelerator":"Control+Shift+S","registered":true,"error":null})");
    EXPECT_EQ(compact(ShortcutStatus{"X", false, base::AppError(base::AppError::Kind::NotRecording)}),
              R"({"accelerator":"X","registered":false,"error":{"code":"not_recording",)"
              R"("message":"No recording is in progress"}})");
    // An error made for a service carries a provider member after its message. The error in the
    // case above has none, so its object ends with the message.
    EXPECT_EQ(compact(ShortcutStatus{"X", false,
                                     base::AppError(base::AppError::Kind::MissingApiKey, base::Provider::openai_writing)}),
              R"({"accelerator":"X","registered":false,"error":{"code":"missing_api_key",)"
              R"("message":"Add your OpenAI API key in Settings, then Retry","provider":"openai_writing"}})");

    EXPECT_EQ(compact(ProxyStatus{}),
              R"({"mode":"system","systemOrigin":null,"systemServer":null,"systemBypass":[],)"
              R"("systemUnsupported":null,"passwordSet":false})");
    // The last two fields are optional and leave no trace when empty. The next case sets the
    // fifth, which appears as sealedInKeyFile.
    EXPECT_EQ(compact(ApiKeyStatus{true, false, true, std::nullopt, std::nullopt}),
              R"({"openai":true,"anthropic":false,"openai_writing":true})");
    EXPECT_EQ(compact(ApiKeyStatus{true, false, false, std::nullopt, true}),
              R"({"openai":true,"anthropic":false,"openai_writing":false,"sealedInKeyFile":true})");
    EXPECT_EQ(compact(PermissionsStatus{Access::not_asked, std::nullopt}),
              R"({"microphone":"notAsked","screenRecording":null})");
    EXPECT_EQ(
        compact(UpdateStatus{"0.11.1", UpdateState::up_to_date, std::nullopt, 0, std::nullopt, std::nullopt}),
        R"({"current":"0.11.1","state":"upToDate","version":null,"received":0,"total":null,"error":null})");
    EXPECT_EQ(compact(std::vector<Language>{{"en", "English"}}), R"([{"code":"en","name":"English"}])");
}

// Only folder and path are set, so this shows what an otherwise untouched entry looks like: null
// for unknown values, but 0 and false for counts and flags.
TEST(LibraryRecords, AbsentValuesAreNullAndListsEmpty) {
    RecordingEntry entry;
    entry.folder = "20261115-1951";
    entry.path = "/lib/Work/20261115-1951";
    EXPECT_EQ(
        compact(entry),
        R"({"folder":"20261115-1951","path":"/lib/Work/20261115-1951","audioBytes":null,"stage":null,)"
        R"("errorCode":null,"errorMessage":null,"output":null,"kind":null,"durationMs":null,"screenshots":0,)"
        R"("hasTranscript":false,"hasOutput":false,"title":null,"language":null,"imported":null,"archived":false})");

    SharePreview preview{"Untitled recording",        std::nullopt, "d",          "n",
                         ShareFile{"summary.md", 12}, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(compact(preview),
              R"({"title":"Untitled recording","kind":null,"detail":"d","name":"n",)"
              R"("output":{"file":"summary.md","bytes":12},"transcript":null,"audio":null,"shots":[]})");
    // This is the largest 32-bit unsigned number; written as a signed one it would come out as -1.
    EXPECT_EQ(compact(SnipSession{4294967295u, "/tmp/frozen.png"}),
              R"({"id":4294967295,"path":"/tmp/frozen.png"})");
    EXPECT_EQ(compact(ImportOutcome{"Inbox", {}, {{"a.wav", "bad"}}}),
              R"({"project":"Inbox","folders":[],"failed":[{"file":"a.wav","message":"bad"}]})");
    // An empty optional at the top level becomes the bare word null, not an empty object or empty
    // text.
    EXPECT_EQ(compact(std::optional<ShareResult>{}), "null");
}

TEST(ArgumentRecords, ReadFromParsedValues) {
    auto request = json::from_value<SearchRequest>(json::Value::parse(R"({"query":"notes"})"));
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->kinds.empty());
    EXPECT_FALSE(request->project);
    EXPECT_FALSE(request->archivedOnly);
    EXPECT_FALSE(request->limit);
    // One element is enough: query comes first and the four after it take their defaults, which
    // makes the result equal to the one read by name.
    EXPECT_EQ(json::from_value<SearchRequest>(json::Value::parse(R"(["notes"])")).value(), *request);
    // Leaving a member out is not the same as sending null. The kinds and archivedOnly members
    // have defaults when absent but refuse null, while limit is optional and takes null as no
    // limit.
    EXPECT_EQ(value_reason<SearchRequest>(R"({"query":"q","kinds":null})"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(value_reason<SearchRequest>(R"({"query":"q","archivedOnly":null})"),
              "invalid type: null, expected a boolean");
    EXPECT_EQ(value_reason<SearchRequest>(R"({"query":"q","limit":null})"), "read");
    // The limit is unsigned, so a negative number is refused by value rather than by type.
    EXPECT_EQ(value_reason<SearchRequest>(R"({"query":"q","limit":-1})"),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(value_reason<SearchRequest>("[]"),
              "invalid length 0, expected struct SearchRequest with 5 elements");

    // The audio member is missing as well, but one error is enough and it names project, the
    // earlier member of the struct.
    EXPECT_EQ(value_reason<ShareOptions>(R"({"folder":"f","format":"zip","output":true,"transcript":true})"),
              "missing field `project`");
    // Both members have the wrong type. The error is about audio although project stands first in
    // the text, so the order of the text does not decide which one is reported.
    EXPECT_EQ(value_reason<ShareOptions>(R"({"project":5,"audio":"yes"})"),
              "invalid type: string \"yes\", expected a boolean");
    // In the array form the seventh place, shots, has to be filled. The next case shows that null
    // is enough.
    EXPECT_EQ(value_reason<ShareOptions>(R"(["p","f","zip",true,true,false])"),
              "invalid length 6, expected struct ShareOptions with 7 elements");
    auto all_shots =
        json::from_value<ShareOptions>(json::Value::parse(R"(["p","f","html",true,false,false,null])"));
    ASSERT_TRUE(all_shots);
    EXPECT_FALSE(all_shots->shots);
    auto no_shots = json::from_value<ShareOptions>(json::Value::parse(
        R"({"project":"p","folder":"f","format":"zip","output":true,"transcript":true,"audio":true,"shots":[]})"));
    ASSERT_TRUE(no_shots);
    // An empty list is kept apart from no list: null above leaves shots without a value, while []
    // gives a list with no names.
    EXPECT_EQ(no_shots->shots, std::vector<std::string>{});

    // Whole numbers are accepted for the double fields, and the negative height passes, because
    // reading checks types and not whether the area makes sense.
    auto area = json::from_value<SnipArea>(json::Value::parse(R"({"x":0,"y":0.5,"w":1,"h":-2})"));
    ASSERT_TRUE(area);
    EXPECT_EQ(std::tuple(area->x, area->y, area->w, area->h), std::tuple(0.0, 0.5, 1.0, -2.0));
    // Text that looks like a number is not converted.
    EXPECT_EQ(value_reason<SnipArea>(R"({"x":"0","y":0,"w":1,"h":1})"),
              "invalid type: string \"0\", expected f64");
    EXPECT_EQ(value_reason<ProxyInput>(R"(["manual","http://p:1","u",null,""])"), "read");
    // The null title is accepted, so the complaint is about recordedAt, which has no default.
    EXPECT_EQ(value_reason<ImportItem>(R"({"path":"/a.wav","title":null})"), "missing field `recordedAt`");
    EXPECT_EQ(value_reason<ImportItem>(R"({"path":5,"recordedAt":"r"})"),
              "invalid type: integer `5`, expected path string");
    // The fault lies in an item of the list, and the message names the item's record, not the
    // request around it.
    EXPECT_EQ(
        value_reason<ImportRequest>(R"({"project":"p","kind":"meeting","language":"auto","items":[7]})"),
        "invalid type: integer `7`, expected struct ImportItem");
}

}  // namespace
}  // namespace quorvale::records
