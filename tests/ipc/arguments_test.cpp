/*
 * Pins how a call's JSON body becomes the typed argument struct of a command, and the exact error
 * text when it does not. A case parses a literal with body(), hands it to read_arguments for one
 * args type, and then checks either the fields or, through failure(), the message. The messages
 * name the argument first and the command second, followed by the reason, and the comparisons are
 * on whole strings, so a change of wording breaks them.
 */
#include "ipc/arguments.hpp"

#include <gtest/gtest.h>

#include "ipc/args.hpp"

namespace quorvale::ipc {
namespace {

// The parsed value converts to the JSON form of CallBody. Nothing here checks the parse, so the
// literals passed in must be well-formed JSON.
CallBody body(std::string_view json) {
    return json::Value::parse(json);
}

// Gives the error text, or the word "read" when the arguments were accepted, so an unexpected
// success shows up as a plain text mismatch instead of an access to an error that is not there.
template <CommandArguments A>
std::string failure(const CallBody& call) {
    auto read = read_arguments<A>(call);
    return read ? "read" : read.error();
}

TEST(ArgumentReading, MissingRequiredKey) {
    EXPECT_EQ(
        failure<args::ListRecordings>(body("{}")),
        "invalid args `project` for command `list_recordings`: command list_recordings missing required key "
        "project");
    // The first declared argument is reported.
    EXPECT_EQ(
        failure<args::RenameProject>(body("{}")),
        "invalid args `from` for command `rename_project`: command rename_project missing required key from");
    // A body that is not an object has no keys.
    EXPECT_EQ(
        failure<args::CreateProject>(body(R"(["Work"])")),
        "invalid args `name` for command `create_project`: command create_project missing required key name");
}

// A null counts as a present key, so the complaint is about its type and not about a missing key.
TEST(ArgumentReading, NullIsReadLikeAnyOtherValue) {
    EXPECT_EQ(failure<args::ListRecordings>(body(R"({"project":null})")),
              "invalid args `project` for command `list_recordings`: invalid type: null, expected a string");
}

TEST(ArgumentReading, EnumerationArguments) {
    EXPECT_EQ(failure<args::SetLast>(body(R"({"project":"Work","kind":"x"})")),
              "invalid args `kind` for command `set_last`: unknown variant `x`, expected one of `meeting`, "
              "`brainstorm`, `prompt`");
    // A variant may also come as a map with one key and a null value: {"prompt":null} reads the
    // same as "prompt".
    auto read = read_arguments<args::SetLast>(body(R"({"project":"Work","kind":{"prompt":null}})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->project, "Work");
    EXPECT_EQ(read->kind, records::RecordingType::prompt);
    // With two keys in the map the message is about their number, not about the variant names.
    EXPECT_EQ(
        failure<args::OpenLink>(body(R"({"link":{"website":null,"studio":null}})")),
        "invalid args `link` for command `open_link`: invalid value: map, expected map with a single key");
}

// A missing key and a null both give an empty optional.
TEST(ArgumentReading, OptionalArguments) {
    for (std::string_view json : {"{}", R"({"tab":null})"}) {
        auto read = read_arguments<args::OpenSettings>(body(json));
        ASSERT_TRUE(read) << json;
        EXPECT_FALSE(read->tab);
    }
    EXPECT_EQ(read_arguments<args::OpenSettings>(body(R"({"tab":"network"})")).value().tab, "network");
    // Being optional does not loosen the type: a value that is present must still be a string.
    EXPECT_EQ(failure<args::OpenSettings>(body(R"({"tab":5})")),
              "invalid args `tab` for command `open_settings`: invalid type: integer `5`, expected a string");

    auto watch = read_arguments<args::SetWatch>(body(R"({"on":true,"kind":"brainstorm"})"));
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->dir);
    // The optional dir and the required kind are given here, so the message has to single out the
    // missing on.
    EXPECT_EQ(failure<args::SetWatch>(body(R"({"dir":"/w","kind":"meeting"})")),
              "invalid args `on` for command `set_watch`: command set_watch missing required key on");
}

TEST(ArgumentReading, UndeclaredKeysAreIgnored) {
    auto read = read_arguments<args::CreateProject>(body(R"({"name":"Work","other":[1,{"x":null}]})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "Work");
}

// The accepted range is 0 to 4294967295. -1 and 4294967296 lie just outside it and are an "invalid
// value", while 7.5 is an "invalid type".
TEST(ArgumentReading, Integers) {
    EXPECT_EQ(read_arguments<args::SnipReady>(body(R"({"id":7})")).value().id, 7u);
    EXPECT_EQ(failure<args::SnipReady>(body(R"({"id":-1})")),
              "invalid args `id` for command `snip_ready`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(
        failure<args::SnipReady>(body(R"({"id":4294967296})")),
        "invalid args `id` for command `snip_ready`: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(failure<args::SnipReady>(body(R"({"id":7.5})")),
              "invalid args `id` for command `snip_ready`: invalid type: floating point `7.5`, expected u32");
}

TEST(ArgumentReading, ListsAndRecords) {
    EXPECT_EQ(
        failure<args::ProbeImport>(body(R"({"paths":["/a.wav",1]})")),
        "invalid args `paths` for command `probe_import`: invalid type: integer `1`, expected a string");
    EXPECT_TRUE(read_arguments<args::ProbeImport>(body(R"({"paths":[]})")).value().paths.empty());

    // A record may come as an array read by position: the last two of [0,0,1,1] become w and h,
    // and whole numbers are accepted for the floating point fields.
    auto finish = read_arguments<args::SnipFinish>(body(R"({"id":3,"area":[0,0,1,1]})"));
    ASSERT_TRUE(finish);
    ASSERT_TRUE(finish->area);
    EXPECT_EQ(std::tuple(finish->area->w, finish->area->h), std::tuple(1.0, 1.0));
    EXPECT_FALSE(read_arguments<args::SnipFinish>(body(R"({"id":3})")).value().area);
    // The array form must have as many elements as the struct has fields: two for three is
    // refused.
    EXPECT_EQ(
        failure<args::SetHotCorner>(body(R"({"cfg":[true,"top-left"]})")),
        "invalid args `cfg` for command `set_hot_corner`: invalid length 2, expected struct HotCornerConfig "
        "with 3 elements");
    EXPECT_EQ(failure<args::Search>(body(R"({"request":"notes"})")),
              "invalid args `request` for command `search`: invalid type: string \"notes\", expected struct "
              "SearchRequest");
}

TEST(ArgumentReading, RawBytesCarryNoArguments) {
    CallBody bytes = RawPayload{"\x01\x02"};
    EXPECT_EQ(failure<args::SetLast>(bytes),
              "invalid args `project` for command `set_last`: command set_last expected a value for key "
              "project but "
              "the IPC call used a bytes payload");
    // Even an optional argument fails on a bytes payload, although the same tab reads as empty
    // from the body {}.
    EXPECT_EQ(failure<args::OpenSettings>(bytes),
              "invalid args `tab` for command `open_settings`: command open_settings expected a value for "
              "key tab but "
              "the IPC call used a bytes payload");
}

// Here the command name and the key are passed at run time instead of coming from an args type.
TEST(ArgumentReading, OneArgumentByItsKey) {
    auto language = read_argument<std::string>("set_language", "language", body(R"({"language":"de"})"));
    EXPECT_EQ(language.value(), "de");
}

}  // namespace
}  // namespace quorvale::ipc
