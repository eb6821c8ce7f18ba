/*
 * Pins what the finished bindings registry says about the commands and the named types. The
 * fixture builds the registry once and looks up commands, types, fields and variants by name. The
 * cases compare them with the golden dump, the command catalogue and literal expectations, and
 * some walk the whole registry to count or list a property. The counts are exact, so adding a
 * command, a type or a doc text means changing the numbers here along with the golden file.
 */
#include "ipc/bindings/event_registry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/bindings/type_registry.hpp"
#include "ipc/command_catalogue.hpp"
#include "support/fixtures.hpp"
#include "support/registry_dump.hpp"

namespace quorvale::ipc::bindings {
namespace {

// The lookups return references into the shared registry. A name that is not found is recorded as
// a test failure, but the lookup still has to return something, so it falls back to the first
// element and the case runs on.
class EventRegistryTest : public ::testing::Test {
protected:
    // Built once for all the cases.
    static const BindingsBuilder& built() {
        // A function-local static is built at the first call and lives until the program ends, so
        // references and pointers into it stay valid throughout a case. It is const because the
        // cases share it: a case that wants to change a description works on a copy.
        static const BindingsBuilder bindings = event_registry_build();
        return bindings;
    }

    static const CommandDescription& command(std::string_view name) {
        for (const CommandDescription& command : built().commands) {
            if (command.name == name) {
                return command;
            }
        }
        // ADD_FAILURE marks the test as failed without leaving the function. The fallback needs at
        // least one command.
        ADD_FAILURE() << "no command " << name;
        return built().commands.front();
    }

    // Matches by name alone, leaving the rest of the key aside, and passes over entries that are
    // still placeholders. The fallback needs the first entry to hold a record.
    static const NamedTypeRecord& record(std::string_view name) {
        for (const auto& [key, entry] : built().types.entries()) {
            if (key.name == name && entry) {
                return *entry;
            }
        }
        ADD_FAILURE() << "no type " << name;
        return *built().types.entries().begin()->second;
    }

    // The type must be a struct: for an enum, std::get throws std::bad_variant_access and the case
    // ends there.
    static const FieldDescription& field_of(std::string_view type, std::string_view name) {
        for (const FieldDescription& field :
             std::get<StructDescription>(record(type).definition.kind).fields) {
            if (field.name == name) {
                return field;
            }
        }
        ADD_FAILURE() << "no field " << type << "." << name;
        return std::get<StructDescription>(record(type).definition.kind).fields.front();
    }

    // The counterpart of field_of for enums, with the opposite precondition: a struct makes
    // std::get throw.
    static const VariantDescription& variant_of(std::string_view type, std::string_view name) {
        for (const VariantDescription& variant :
             std::get<EnumDescription>(record(type).definition.kind).variants) {
            if (variant.name == name) {
                return variant;
            }
        }
        ADD_FAILURE() << "no value " << type << "." << name;
        return std::get<EnumDescription>(record(type).definition.kind).variants.front();
    }

    // Builds the expected reference from the name and key of the registered record, so a case can
    // compare a field, argument or result type without registering anything.
    static TypeDescription reference(std::string_view name) {
        const NamedTypeRecord& found = record(name);
        return {TypeReference{found.name, found.key, {}}};
    }

    // Keeps the order of declaration, so comparing the returned list checks the order of the
    // arguments as well as their names.
    static std::vector<std::string> argument_names(const CommandDescription& command) {
        std::vector<std::string> names;
        for (const ArgumentDescription& argument : command.arguments) {
            names.push_back(argument.name);
        }
        return names;
    }
};

TEST_F(EventRegistryTest, MatchesTheGoldenDump) {
    // Binary mode keeps line endings as they are in the file, since the comparison is byte for
    // byte.
    std::ifstream file(testing::fixture_path("bindings/registry.json"), std::ios::binary);
    ASSERT_TRUE(file) << "missing tests/fixtures/bindings/registry.json";
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(testing::registry_dump(built()), golden.str())
        << "the descriptions changed: look at the difference, and when it is meant, write the new dump with "
           "`build/tests/ipc/bindings/registry_dump tests/fixtures/bindings/registry.json`";
}

TEST_F(EventRegistryTest, HoldsTheCatalogueAndEveryNamedTypeOnce) {
    auto catalogue = command_catalogue();
    // The sizes are asserted before the loop, which uses one index for both lists. A command
    // missing from one side ends the test here instead of reading past the end.
    ASSERT_EQ(built().commands.size(), 83u);
    ASSERT_EQ(catalogue.size(), built().commands.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        EXPECT_EQ(built().commands[i].name, catalogue[i].name);
        // The two sides state the same fact in opposite terms: synchronous in the catalogue is
        // async false in the registry.
        EXPECT_EQ(built().commands[i].async, !catalogue[i].synchronous) << catalogue[i].name;
    }
    ASSERT_EQ(built().types.entries().size(), 70u);
    for (const auto& [key, entry] : built().types.entries()) {
        // An entry without a value is a placeholder whose definition was never filled in. The
        // check must end the test, as the following lines read through the entry.
        ASSERT_TRUE(entry.has_value()) << key.name;
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(entry->name, key.name);
        EXPECT_FALSE(entry->deprecation.has_value());
        EXPECT_TRUE(entry->location.starts_with("src\\")) << entry->location;
    }
    EXPECT_TRUE(built().typed_events.empty());
}

TEST_F(EventRegistryTest, FourTypesEnterOnlyThroughTheBuilder) {
    // A separate collection filled by the commands alone, to be set against the full one: 64 types
    // here and 6 more from the builder make the 70 of the whole registry.
    TypeCollection from_commands;
    command_metadata(from_commands);
    // Besides the four, ChunkProgress and DownloadState come only with the builder's types that hold them.
    EXPECT_EQ(from_commands.entries().size(), 64u);
    for (std::string_view name : {"PipelineStatus", "RecordingLevel", "WhisperDownloadEvent", "MenuAction",
                                  "ChunkProgress", "DownloadState"}) {
        // The key is taken from the full registry, which holds the type, and then looked up in the
        // smaller collection, where a null pointer means that the key is unknown.
        EXPECT_EQ(from_commands.find(record(name).key), nullptr) << name;
    }
    // The builder's records of the types the commands registered equal theirs.
    for (const auto& [key, entry] : from_commands.entries()) {
        // find returns a pointer to the entry, so this needs the full registry to hold the key of
        // each type the commands registered.
        EXPECT_EQ(*built().types.find(key), entry) << key.name;
    }
}

TEST_F(EventRegistryTest, DocTextsAreHeldByteForByte) {
    const std::string& watch_dir = field_of("Settings", "watchDir").doc;
    // Sizes are in bytes and include the leading space, so a trimmed space or a changed line break
    // alters them.
    EXPECT_EQ(watch_dir.size(), 208u);
    // The match begins at "share", whose five letters come just before the line break. Its
    // position is therefore that of the first line break minus 5, which shows that the text has no
    // earlier break.
    EXPECT_EQ(watch_dir.find("share\n sheet)."), watch_dir.find('\n') - 5);
    EXPECT_EQ(field_of("Settings", "exportDir").doc.size(), 99u);
    // The ellipsis is one character but takes three bytes in UTF-8, and the size of 99 counts them
    // all.
    EXPECT_NE(field_of("Settings", "exportDir").doc.find("Export\u2026 opens"), std::string::npos);
    EXPECT_EQ(variant_of("ProxyUnsupported", "autoDetect").doc.size(), 60u);
    EXPECT_EQ(variant_of("UpdateState", "ready").doc.size(), 70u);
    // The 70 bytes checked above are this text with its leading space and both quotation marks.
    // The backslashes belong to the C++ literal and are not counted.
    EXPECT_EQ(variant_of("UpdateState", "ready").doc,
              " Downloaded and verified: installs on quit, or now with \"Restart now\".");
    // A doc of two lines keeps the space that opens each line, has a single line break between
    // them and none at the end.
    for (std::string_view two_lines : {"SnipArea", "ShareDefaults"}) {
        const std::string& doc = record(two_lines).doc;
        EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 1) << two_lines;
        EXPECT_EQ(doc[doc.find('\n') + 1], ' ') << two_lines;
        EXPECT_EQ(doc.front(), ' ');
        EXPECT_NE(doc.back(), '\n');
    }
    EXPECT_EQ(field_of("SharePreview", "detail").doc,
              " \"Brainstorm \u00b7 15 Nov 2026 19:51 \u00b7 22:14\"");
    EXPECT_EQ(field_of("ImportCandidate", "title").doc,
              " A title from the file name, unless it is a default like \"New Recording 41\".");
    EXPECT_EQ(
        record("AppError").doc,
        " Every command error and the `app-error` payload: a stable `code` and a user-facing `message`.");
    // A type, field or variant without a doc text holds an empty string.
    EXPECT_EQ(record("RecordingStatus").doc, "");
    EXPECT_EQ(field_of("Settings", "root").doc, "");
    EXPECT_EQ(variant_of("RecordingType", "meeting").doc, "");

    int documented_types = 0;
    for (const auto& [key, entry] : built().types.entries()) {
        documented_types += entry->doc.empty() ? 0 : 1;
    }
    // 29 of the 70 types have a doc text, which leaves 41 with an empty one.
    EXPECT_EQ(documented_types, 29);
}

TEST_F(EventRegistryTest, OnlyFiveFieldsAreOptional) {
    std::vector<std::string> optional;
    for (const auto& [key, entry] : built().types.entries()) {
        // Enums hold variants instead of fields and are passed over.
        if (const auto* described = std::get_if<StructDescription>(&entry->definition.kind)) {
            for (const FieldDescription& field : described->fields) {
                EXPECT_FALSE(field.flatten);
                EXPECT_FALSE(field.deprecation.has_value());
                if (field.optional) {
                    optional.push_back(key.name + "." + field.name);
                }
            }
        }
    }
    // The list follows the walk: types in key order, then fields as declared. That puts ImportInfo
    // before SearchRequest and leaves kinds ahead of archivedOnly, so moving a field changes the
    // expected list.
    EXPECT_EQ(optional,
              (std::vector<std::string>{"ImportInfo.title", "SearchRequest.kinds", "SearchRequest.project",
                                        "SearchRequest.archivedOnly", "SearchRequest.limit"}));
    // Optional is a flag of the field and not part of its type: both titles have the same type,
    // yet ImportCandidate.title is not in the list above.
    EXPECT_EQ(field_of("ImportCandidate", "title").type, field_of("ImportInfo", "title").type);
}

// The number kind of every numeric field, bare or nullable.
TEST_F(EventRegistryTest, NumberKinds) {
    std::map<std::string, std::string> numbers;
    for (const auto& [key, entry] : built().types.entries()) {
        if (const auto* described = std::get_if<StructDescription>(&entry->definition.kind)) {
            for (const FieldDescription& field : described->fields) {
                // A pointer, so that it can be moved on to the inner type without a copy. It
                // points into the shared registry, which outlives the loop.
                const TypeDescription* type = &field.type;
                std::string mark;
                // Takes off one nullable layer and remembers it as a question mark: a nullable u64
                // is noted as "u64?".
                if (const auto* inner = std::get_if<NullableDescription>(&type->kind)) {
                    type = &*inner->inner;
                    mark = "?";
                }
                // Strings and booleans are primitives too but not numbers. Lists and references do
                // not match get_if, so a list of numbers would not show up here.
                if (const auto* kind = std::get_if<PrimitiveKind>(&type->kind);
                    kind && *kind != PrimitiveKind::string && *kind != PrimitiveKind::bool_) {
                    numbers[key.name + "." + field.name] = std::string(primitive_name(*kind)) + mark;
                }
            }
        }
    }
    // The maps sort by key, so the order of types and fields does not matter here. The mark tells
    // of nullable types only: SearchRequest.limit is also optional, and that does not show.
    const std::map<std::string, std::string> expected{
        {"Anchor.height", "f64"},
        {"Anchor.width", "f64"},
        {"Anchor.x", "f64"},
        {"Anchor.y", "f64"},
        {"ChunkProgress.index", "usize"},
        {"ChunkProgress.total", "usize"},
        {"ImportCandidate.bytes", "u64"},
        {"ImportCandidate.durationMs", "u64?"},
        {"RecordingEntry.audioBytes", "u64?"},
        {"RecordingEntry.durationMs", "u64?"},
        {"RecordingEntry.screenshots", "u32"},
        {"RecordingLevel.mic", "f32"},
        {"RecordingLevel.system", "f32?"},
        {"RecordingStatus.elapsedMs", "u64"},
        {"ScreenshotEntry.offsetMs", "u64"},
        {"ScreenshotTaken.offsetMs", "u64"},
        {"SearchRequest.limit", "u32?"},
        {"SearchResults.total", "u32"},
        {"Settings.version", "u32"},
        {"ShareFile.bytes", "u64"},
        {"ShareResult.bytes", "u64"},
        {"ShareShot.bytes", "u64"},
        {"ShareShot.offsetMs", "u64"},
        {"SnipArea.h", "f64"},
        {"SnipArea.w", "f64"},
        {"SnipArea.x", "f64"},
        {"SnipArea.y", "f64"},
        {"SnipSession.id", "u32"},
        {"UpdateStatus.received", "u64"},
        {"UpdateStatus.total", "u64?"},
        {"WhisperDownloadEvent.received", "u64"},
        {"WhisperDownloadEvent.total", "u64"},
        {"WhisperStatus.received", "u64"},
        {"WhisperStatus.size", "u64"},
    };
    EXPECT_EQ(numbers, expected);
}

TEST_F(EventRegistryTest, CommandArgumentsSkipTheSharedStates) {
    struct Case {
        std::string_view command;
        std::vector<std::string> arguments;
    };
    // An empty list means that the page passes nothing, whatever else the command needs on the
    // program's side.
    const Case cases[] = {
        {"get_settings", {}},
        {"set_shortcut", {"accelerator"}},
        {"read_recording_file", {"project", "folder", "doc"}},
        {"install_update", {}},
        {"open_link", {"link"}},
        {"formatted_html", {"markdown"}},
        {"share_sheet", {"opts", "anchor"}},
        {"set_watch", {"dir", "on", "kind"}},
        {"languages", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(argument_names(command(c.command)), c.arguments) << c.command;
    }
    // An argument that may be null is described by a nullable type. The indexes follow the order
    // in the table above: dir is the first argument of set_watch.
    EXPECT_EQ(command("set_watch").arguments[0].type, nullable(primitive(PrimitiveKind::string)));
    EXPECT_EQ(command("snip_finish").arguments[1].type, nullable(reference("SnipArea")));
    EXPECT_EQ(command("snip_ready").arguments[0].type, primitive(PrimitiveKind::u32));
    EXPECT_EQ(command("probe_import").arguments[0].type, list_of(primitive(PrimitiveKind::string)));
}

TEST_F(EventRegistryTest, CommandsSharingASignatureKeepTheirOwnNamesAndDocs) {
    const CommandDescription& settings = command("open_settings");
    const CommandDescription& templates = command("reveal_templates");
    EXPECT_EQ(argument_names(settings), std::vector<std::string>{"tab"});
    EXPECT_EQ(argument_names(templates), std::vector<std::string>{"project"});
    // The two arguments differ in name but not in type, so a description shared by signature would
    // mix up the names if they were not kept per command.
    EXPECT_EQ(settings.arguments[0].type, templates.arguments[0].type);
    EXPECT_EQ(templates.doc, " Opens the global template folder, or `project`'s own, in the file manager.");
    EXPECT_EQ(
        settings.doc,
        " Shows and focuses the Settings window; with `tab`, also sends it `settings-tab` with that string.");

    // Copies, because the names are overwritten below. Once the command name and the argument name
    // agree, the descriptions compare equal, so nothing else the comparison covers differs.
    CommandDescription root = command("set_root");
    CommandDescription language = command("set_language");
    EXPECT_EQ(root.arguments[0].name, "root");
    EXPECT_EQ(language.arguments[0].name, "language");
    root.name = language.name;
    root.arguments[0].name = language.arguments[0].name;
    EXPECT_EQ(root, language);
}

TEST_F(EventRegistryTest, ResultForms) {
    TypeDescription app_error = reference("AppError");
    // Wraps a success type together with AppError, the one error type that the fallible commands
    // are checked for at the end of this test.
    auto fails_with_app_error = [&app_error](TypeDescription success) {
        return ResultDescription{FallibleResult{std::move(success), app_error}};
    };
    for (std::string_view name : {"languages", "snip_session", "snip_ready", "snip_finish"}) {
        EXPECT_FALSE(command(name).async) << name;
    }
    EXPECT_EQ(command("languages").result, ResultDescription{PlainResult{list_of(reference("Language"))}});
    EXPECT_EQ(command("snip_session").result,
              ResultDescription{PlainResult{nullable(reference("SnipSession"))}});
    // No result at all is a form of its own, distinct from a fallible command whose success is the
    // unit type, such as discard_recording.
    EXPECT_EQ(command("snip_ready").result, ResultDescription{AbsentResult{}});
    EXPECT_EQ(command("snip_finish").result, ResultDescription{AbsentResult{}});
    EXPECT_EQ(command("discard_recording").result, fails_with_app_error(unit()));
    EXPECT_EQ(command("quick_stop").result, fails_with_app_error(unit()));
    EXPECT_EQ(command("get_settings").result, fails_with_app_error(reference("Settings")));
    EXPECT_EQ(command("export_recording").result, fails_with_app_error(nullable(reference("ShareResult"))));
    EXPECT_EQ(command("list_projects").result,
              fails_with_app_error(list_of(primitive(PrimitiveKind::string))));

    int fallible = 0;
    for (const CommandDescription& described : built().commands) {
        EXPECT_FALSE(described.deprecation.has_value());
        if (const auto* result = std::get_if<FallibleResult>(&described.result)) {
            ++fallible;
            // A command that can fail must also be async, and the four synchronous ones above have
            // plain or absent results.
            EXPECT_TRUE(described.async) << described.name;
            EXPECT_EQ(result->error, app_error) << described.name;
        }
    }
    // 79 fallible commands and the four named above make up the 83, so no other command has a
    // plain or absent result.
    EXPECT_EQ(fallible, 79);
}

TEST_F(EventRegistryTest, DocTextsOfCommands) {
    EXPECT_EQ(command("get_settings").doc, "");
    EXPECT_EQ(command("test_proxy").doc,
              " Test connection: reaches OpenAI, Anthropic and the program's download site the way "
              "recordings would.");
    const std::string& menu = command("menu_command").doc;
    // Compares from the first line break to the end, so the first line is left open. Without a
    // line break, find gives npos and substr throws std::out_of_range, which fails the test.
    EXPECT_EQ(menu.substr(menu.find('\n')),
              "\n the window having no menu bar, for the main window's shortcuts.");
}

}  // namespace
}  // namespace quorvale::ipc::bindings
