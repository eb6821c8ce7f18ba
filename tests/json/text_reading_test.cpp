/*
 * Checks reading JSON text straight into typed records, down to the exact wording and position of
 * errors. from_text<T>() gives either the record or an error; tests look at the members on
 * success, or use reason() to turn either outcome into one string. Error positions count lines and
 * columns from 1, with column 0 when nothing of the line has been taken. Most expected columns
 * follow from the length of the text before the failure, so changing an input means counting
 * again.
 */
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "sample_records.hpp"

namespace quorvale::json {
namespace {

using samples::HotCornerConfig;
using samples::Library;
using samples::PipelineState;
using samples::SearchRequest;
using samples::ShareDefaults;
using samples::Shot;

template <typename T>
std::string reason(std::string_view text) {
    auto read = from_text<T>(text);
    // Success becomes the word `read`, so one table can hold texts that read and texts that fail.
    return read ? "read" : read.error().text();
}

// The column of a failure reported at the end of one-line text.
std::string at_end(std::string_view text) {
    // On one line the column of the last byte equals the length: {"stage":"done"} has 16 bytes, so
    // the error is at column 16.
    return fmt::format(" at line 1 column {}", text.size());
}

// Serves as input and as expected output, so its indentation and the order of its keys must be
// exactly what to_indented() writes.
constexpr std::string_view done_state = R"({
  "version": 1,
  "kind": "meeting",
  "stage": "done",
  "errorCode": null,
  "errorMessage": null,
  "output": "summary.md",
  "language": "en",
  "updatedAt": "2026-11-15T19:51:07"
})";

TEST(JsonTextReading, ReadsWhatTheWriterWrote) {
    auto state = from_text<PipelineState>(done_state);
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(state->version, 1u);
    EXPECT_EQ(state->kind, records::RecordingType::meeting);
    EXPECT_EQ(state->stage, records::PipelineStage::done);
    EXPECT_EQ(state->output, "summary.md");
    EXPECT_EQ(state->language, "en");
    EXPECT_EQ(state->updatedAt, "2026-11-15T19:51:07");
    EXPECT_EQ(to_indented(*state).value(), done_state);
}

TEST(JsonTextReading, UnknownKeysAreSkippedWhateverTheirValue) {
    // The unknown key comes first and holds nested values, so the reader has to step over a whole
    // tree before the first field. The known keys are also out of order: language comes last.
    auto state = from_text<PipelineState>(
        R"({"comment":{"deep":[1,{"x":null}]},"version":1,"kind":"prompt","stage":"failed","errorCode":"e",)"
        R"("errorMessage":"m","output":null,"updatedAt":"t","language":null})");
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(state->kind, records::RecordingType::prompt);
    EXPECT_EQ(state->errorCode, "e");
    EXPECT_FALSE(state->output);
    EXPECT_FALSE(state->language);
}

TEST(JsonTextReading, RepeatedKeyIsRefusedEvenWithTheSameValue) {
    // The column is the last byte before the second colon, so the repeat is refused before its
    // value is looked at. In the next case a space stands before the colon and counts too, which
    // gives 7 and not 6.
    EXPECT_EQ(reason<PipelineState>(R"({"version":1,"version":1})"),
              "duplicate field `version` at line 1 column 22");
    EXPECT_EQ(reason<Shot>("{\"file\":\"a\",\n\"file\" :\"a\"}"),
              "duplicate field `file` at line 2 column 7");
}

TEST(JsonTextReading, FirstMissingRequiredFieldInDeclarationOrder) {
    // The optional fields are missing here as well, but they aren't errors, so updatedAt is the
    // first one to report. In the text below version, kind and updatedAt are missing, and version
    // is declared first.
    std::string_view no_updated = R"({"version":1,"kind":"meeting","stage":"done"})";
    EXPECT_EQ(reason<PipelineState>(no_updated), "missing field `updatedAt`" + at_end(no_updated));
    std::string_view only_stage = R"({"stage":"done"})";
    EXPECT_EQ(reason<PipelineState>(only_stage), "missing field `version`" + at_end(only_stage));
}

TEST(JsonTextReading, OptionalAndDefaultedFieldsMayBeMissing) {
    auto state = from_text<PipelineState>(
        R"({"version":2,"kind":"brainstorm","stage":"transcribing","updatedAt":"t"})");
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_FALSE(state->errorCode);
    EXPECT_FALSE(state->language);

    auto request = from_text<SearchRequest>(R"({"query":"q"})");
    ASSERT_TRUE(request);
    // Compares all members at once: what the text leaves out stays empty, null or false.
    EXPECT_EQ(*request, (SearchRequest{"q", {}, std::nullopt, false, std::nullopt}));
}

TEST(JsonTextReading, ArrayFormGivesTheFieldsInOrder) {
    auto shot = from_text<Shot>(R"(["a.png", 1500])");
    ASSERT_TRUE(shot);
    EXPECT_EQ(*shot, (Shot{"a.png", 1500}));

    // The array has no keys, so all eight places are filled, with null for the two empty error
    // fields.
    auto state = from_text<PipelineState>(R"([1,"meeting","done",null,null,"summary.md","de","t"])");
    ASSERT_TRUE(state) << state.error().text();
    EXPECT_EQ(state->language, "de");
}

TEST(JsonTextReading, ShortArrayNamesTheFieldPositionAndTheRecordSize) {
    std::string_view seven = R"([1,"meeting","done",null,null,null,null])";
    // The first number is how many elements were found, the second how many fields the record has.
    EXPECT_EQ(reason<PipelineState>(seven),
              "invalid length 7, expected struct PipelineState with 8 elements" + at_end(seven));
    EXPECT_EQ(reason<Shot>(R"(["a"])"),
              "invalid length 1, expected struct Shot with 2 elements at line 1 column 5");
    EXPECT_EQ(reason<ShareDefaults>("[]"),
              "invalid length 0, expected struct ShareDefaults with 1 element at line 1 column 2");
    // An optional field that is not defaulted still needs its place in the array.
    EXPECT_EQ(reason<PipelineState>(R"([1,"meeting","done",null,null])"),
              "invalid length 5, expected struct PipelineState with 8 elements at line 1 column 30");
}

TEST(JsonTextReading, LongArrayHasTrailingCharacters) {
    // Column 24 is the extra element itself, after the comma at 23. In the next case the same
    // column holds the closing bracket, and the comma before it is the complaint.
    EXPECT_EQ(reason<HotCornerConfig>(R"([true,"top-left","alt",1])"),
              "trailing characters at line 1 column 24");
    EXPECT_EQ(reason<HotCornerConfig>(R"([true,"top-left","alt",])"), "trailing comma at line 1 column 24");
}

TEST(JsonTextReading, OnlyWhitespaceMayFollowTheValue) {
    EXPECT_EQ(reason<ShareDefaults>("{\"format\":\"zip\"}\n  \t\r\n"), "read");
    EXPECT_EQ(reason<ShareDefaults>("{\"format\":\"zip\"}\n x"), "trailing characters at line 2 column 2");
    EXPECT_EQ(reason<ShareDefaults>("{\"format\":\"zip\"}{}"), "trailing characters at line 1 column 17");
    // A form feed is not whitespace here.
    EXPECT_EQ(reason<ShareDefaults>("{\"format\":\"zip\"}\f"), "trailing characters at line 1 column 17");
}

TEST(JsonTextReading, RecordFromAnotherJsonTypeIsTheWrongType) {
    // For a simple value the column is its last byte. A list or object of the wrong kind is
    // reported before its opening bracket is taken, hence column 0 in the last case.
    EXPECT_EQ(reason<Shot>(R"("x")"), "invalid type: string \"x\", expected struct Shot at line 1 column 3");
    EXPECT_EQ(reason<Shot>("null"), "invalid type: null, expected struct Shot at line 1 column 4");
    EXPECT_EQ(reason<Shot>("-12"), "invalid type: integer `-12`, expected struct Shot at line 1 column 3");
    EXPECT_EQ(reason<Shot>("2.5"),
              "invalid type: floating point `2.5`, expected struct Shot at line 1 column 3");
    EXPECT_EQ(reason<std::vector<Shot>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(JsonTextReading, ValueOfTheWrongKindNamesTheFoundValue) {
    EXPECT_EQ(reason<Shot>(R"({"file":5,"offsetMs":1})"),
              "invalid type: integer `5`, expected a string at line 1 column 9");
    // A negative integer has the right type but the wrong range, so it is an invalid value; 1.0 is
    // a floating point number and fails by type, although it is whole.
    EXPECT_EQ(reason<Shot>(R"({"file":"a","offsetMs":-1})"),
              "invalid value: integer `-1`, expected u64 at line 1 column 25");
    EXPECT_EQ(reason<Shot>(R"({"file":"a","offsetMs":1.0})"),
              "invalid type: floating point `1.0`, expected u64 at line 1 column 26");
    EXPECT_EQ(reason<Shot>(R"({"file":"a","offsetMs":true})"),
              "invalid type: boolean `true`, expected u64 at line 1 column 27");
    EXPECT_EQ(reason<PipelineState>(R"({"version":4294967296})"),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 21");
    // An integer can't hold a negative zero, so -0 is read as a floating point number and then
    // refused by type.
    EXPECT_EQ(reason<PipelineState>(R"({"version":-0})"),
              "invalid type: floating point `-0.0`, expected u32 at line 1 column 13");
    // Column 8 is the colon: the list is refused before its bracket at column 9 is taken.
    EXPECT_EQ(reason<Library>(R"({"root":["a"]})"),
              "invalid type: sequence, expected path string at line 1 column 8");
    EXPECT_EQ(reason<HotCornerConfig>(R"({"enabled":"yes"})"),
              "invalid type: string \"yes\", expected a boolean at line 1 column 16");
}

TEST(JsonTextReading, SyntaxFailuresUseTheReadersReasons) {
    struct Case {
        std::string_view text;
        std::string_view reason;
    };
    // Text that ends too early reports the last byte there was, and a wrong byte reports itself:
    // in `tru}` the brace at column 12 is the first that doesn't fit. Fields that Shot doesn't
    // have are held to the same syntax, so 1e400 under `x` is still out of range and the comma in
    // its list is still an error. A byte order mark is not skipped.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"file":"a")", "EOF while parsing an object at line 1 column 11"},
        {R"({"file")", "EOF while parsing an object at line 1 column 7"},
        {R"({"file":)", "EOF while parsing a value at line 1 column 8"},
        {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
        {R"(["a")", "EOF while parsing a list at line 1 column 4"},
        {R"({"file" "a"})", "expected `:` at line 1 column 9"},
        {R"({"file":"a" "offsetMs":1})", "expected `,` or `}` at line 1 column 13"},
        {R"(["a" 1])", "expected `,` or `]` at line 1 column 6"},
        {R"({file:1})", "key must be a string at line 1 column 2"},
        {R"({"file":"a",})", "trailing comma at line 1 column 13"},
        {R"({"file":"a","x":[1,]})", "trailing comma at line 1 column 20"},
        {R"({"file":tru})", "expected ident at line 1 column 12"},
        {R"({"file":"a","offsetMs":01})", "invalid number at line 1 column 25"},
        {R"({"file":"a","offsetMs":1.})", "invalid number at line 1 column 26"},
        {R"({"file":"a","offsetMs":1e})", "invalid number at line 1 column 26"},
        {R"({"file":"a\q"})", "invalid escape at line 1 column 12"},
        {"{\"file\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {R"({"file":"abc)", "EOF while parsing a string at line 1 column 12"},
        {R"({"x":1e400})", "number out of range at line 1 column 10"},
        {R"({"x":@})", "expected value at line 1 column 6"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason<Shot>(c.text), c.reason) << c.text;
    }
}

TEST(JsonTextReading, StringsAreUnescaped) {
    auto shot = from_text<Shot>(R"({"file":"a\"b\\c\/d\te\u00e9\ud83c\udf99\n","offsetMs":0})");
    ASSERT_TRUE(shot) << shot.error().text();
    EXPECT_EQ(shot->file, "a\"b\\c/d\te\xC3\xA9\xF0\x9F\x8E\x99\n");
    // Escaped keys name fields too.
    EXPECT_TRUE(from_text<Shot>(R"({"\u0066ile":"a","offsetMs":0})"));
    // A low surrogate without a high one before it can't form a character. Column 15 is the last
    // of its four hex digits.
    EXPECT_EQ(reason<Shot>(R"({"file":"\udc00"})"),
              "lone leading surrogate in hex escape at line 1 column 15");
    EXPECT_EQ(reason<Shot>("{\"file\":\"\xFF\"}"), "invalid unicode code point at line 1 column 10");
}

TEST(JsonTextReading, NestingIsLimitedTo127Levels) {
    // The object is itself the first level, so one array fewer is added than the levels asked for.
    auto nested = [](int levels) {
        return R"({"file":"a","offsetMs":1,"deep":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    EXPECT_EQ(reason<Shot>(nested(127)), "read");
    // There are 32 bytes before the first bracket, and the 127th bracket is the level too many: 32
    // and 127 make 159.
    EXPECT_EQ(reason<Shot>(nested(128)), "recursion limit exceeded at line 1 column 159");

    std::string values = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(from_text<Value>(values));
    // Without an object around them, all levels are brackets, and the 128th bracket stands at
    // column 128.
    EXPECT_EQ(from_text<Value>("[" + values + "]").error().text(),
              "recursion limit exceeded at line 1 column 128");
}

TEST(JsonTextReading, NestedRecordsListsAndAnyValues) {
    // Mixes the forms on purpose: hotCorner is an array whose modifier is written as an object,
    // and the second shot is an array next to one written as an object.
    auto library = from_text<Library>(R"({
      "root": "/srv/lib",
      "hotCorner": [true, "bottom-left", {"shift": null}],
      "share": {"format": "html", "ignored": [1, 2]},
      "shots": [{"file": "a.png", "offsetMs": 5}, ["b.png", 9]],
      "extra": {"z": 1, "a": [true, -2, 0.5, "s", null], "a": "last"}
    })");
    ASSERT_TRUE(library) << library.error().text();
    EXPECT_EQ(library->root, "/srv/lib");
    EXPECT_EQ(library->hotCorner,
              (HotCornerConfig{true, records::Corner::bottom_left, records::Modifier::shift}));
    EXPECT_EQ(library->share, ShareDefaults{records::ShareFormat::html});
    EXPECT_EQ(library->shots, (std::vector<Shot>{{"a.png", 5}, {"b.png", 9}}));
    // In a free JSON value the repeated `a` keeps its last value, where a repeated field of a
    // record would be refused.
    EXPECT_EQ(*library->extra, Value::parse(R"({"z":1,"a":"last"})"));

    // An error deep inside a nested record comes out unchanged, with its position in the whole
    // text: column 33 is the closing quote of "x".
    auto failed = from_text<Library>(R"({"root":"/","hotCorner":[true,"x","alt"]})");
    EXPECT_EQ(failed.error().text(),
              "unknown variant `x`, expected one of `top-left`, `top-right`, `bottom-left`, `bottom-right` "
              "at line 1 "
              "column 33");
    // hotCorner is missing too, but the shot is finished first, at the inner brace, so its error
    // is the one reported.
    EXPECT_EQ(reason<Library>(R"({"root":"/","shots":[{"file":"a"}]})"),
              "missing field `offsetMs` at line 1 column 33");
}

TEST(JsonTextReading, EnumerationForms) {
    struct Case {
        std::string_view kind;
        std::string_view reason;
    };
    // A variant is either its name as a string or an object with that name as the single key and
    // null as its value. The kind starts at column 36, after 35 bytes, which explains the columns:
    // "x" ends at 38, and a number, list or null is refused at 36.
    const Case cases[] = {
        {R"("prompt")", "read"},
        {R"({"prompt":null})", "read"},
        {R"( { "prompt" : null } )", "read"},
        {R"("x")",
         "unknown variant `x`, expected one of `meeting`, `brainstorm`, `prompt` at line 1 column 38"},
        {R"("Prompt")",
         "unknown variant `Prompt`, expected one of `meeting`, `brainstorm`, `prompt` at line 1 column 43"},
        {R"({"x":null})",
         "unknown variant `x`, expected one of `meeting`, `brainstorm`, `prompt` at line 1 column 39"},
        {R"({"prompt":1})", "invalid type: integer `1`, expected unit at line 1 column 46"},
        {R"({"prompt":"a"})", "invalid type: string \"a\", expected unit at line 1 column 48"},
        {R"({})", "expected value at line 1 column 37"},
        {R"({"prompt":null,"meeting":null})", "expected value at line 1 column 49"},
        {R"(3)", "expected value at line 1 column 36"},
        {R"(true)", "expected value at line 1 column 36"},
        {R"(["prompt"])", "expected value at line 1 column 36"},
        {R"(null)", "expected value at line 1 column 36"},
    };
    for (const auto& c : cases) {
        // Doubled braces stand for single ones in a fmt pattern; only the lone pair takes the
        // kind.
        std::string text = fmt::format(R"({{"version":1,"stage":"done","kind":{},"updatedAt":"t"}})", c.kind);
        EXPECT_EQ(reason<PipelineState>(text), c.reason) << text;
    }
    // Read on its own, without a record around it, so the columns start at 1.
    EXPECT_EQ(reason<records::RecordingType>(R"({"prompt":null)"),
              "EOF while parsing an object at line 1 column 14");
    EXPECT_EQ(reason<records::RecordingType>(R"({"prompt" null})"), "expected `:` at line 1 column 11");
    // With two variants the text says `or`; with three or more, as above, it says `one of`.
    EXPECT_EQ(reason<ShareDefaults>(R"({"format":"x"})"),
              "unknown variant `x`, expected `zip` or `html` at line 1 column 13");
}

TEST(JsonTextReading, NothingOfAFailedRecordIsKept) {
    auto read = from_text<std::vector<Shot>>(R"([{"file":"a","offsetMs":1},{"file":"b"}])");
    // The first shot is complete, but the second fails at its closing brace, and the caller then
    // gets the error in place of a list with one element.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "missing field `offsetMs` at line 1 column 39");
}

}  // namespace
}  // namespace quorvale::json
