/*
 * Checks the exact text the JSON writer produces, compact and indented, for strings, floats,
 * integers, records and generic values. Expected output is spelled out byte for byte, so any
 * change of spacing, key order or number format shows up here. Two helpers unwrap the result for
 * input that must be writable. The test of a path that can't be written calls to_compact directly,
 * because it needs the error.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json.hpp"
#include "sample_records.hpp"

namespace quorvale::json {
namespace {

using samples::Level;
using samples::Library;
using samples::PipelineState;
using samples::Shot;

// Unwraps the result at once, so it suits only values whose writing is expected to succeed.
std::string compact(const auto& value) {
    return to_compact(value).value();
}
std::string indented(const auto& value) {
    return to_indented(value).value();
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
    struct Case {
        std::string text;
        std::string_view json;
    };
    const Case cases[] = {
        {"a\tb", R"("a\tb")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {std::string("x\x01y"), R"("x\u0001y")"},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"a/b", R"("a/b")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\xF0\x9F\x8E\x99", "\"\xF0\x9F\x8E\x99\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(c.text), c.json) << c.text;
    }
}

TEST(JsonWriter, MalformedUtf8InAStringBecomesTheReplacementCharacter) {
    // 0xFF can't occur in UTF-8, so it alone turns into U+FFFD (EF BF BD) and its neighbours stay.
    EXPECT_EQ(compact(std::string("a\xFFz")), "\"a\xEF\xBF\xBDz\"");
    // 0xC3 opens a two-byte sequence that the end of the string cuts off; it becomes one
    // replacement character.
    EXPECT_EQ(compact(std::string("\xC3")), "\"\xEF\xBF\xBD\"");
}

TEST(JsonWriter, Float32TakesTheShortestFormThatReadsBack) {
    struct Case {
        float value;
        std::string_view json;
    };
    // The digits are the fewest that give the same float back: 0.1f is "0.1", and the smallest
    // positive float needs just "1e-45". Whole numbers keep ".0", so they still read as floating
    // point, and zero keeps its sign. The cases pin where the layout changes: 1e12 is written out
    // but 1e13 takes an exponent, and 1e-6 is written out but 1e-7 is not. Positive exponents
    // carry a plus sign.
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.5f, "0.5"},
        {0.0025f, "0.0025"},
        {12.5f, "12.5"},
        {100.0f, "100.0"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {1e13f, "1e+13"},
        {1e12f, "1000000000000.0"},
        {1e-6f, "0.000001"},
        {-3.25f, "-3.25"},
        {0.1f, "0.1"},
        {123456.79f, "123456.79"},
        {3.4028235e38f, "3.4028235e+38"},
        {1.4e-45f, "1e-45"},
        {-2.5e-9f, "-2.5e-9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(c.value), c.json) << c.value;
    }
}

TEST(JsonWriter, NonFiniteFloatsAreNull) {
    // JSON has no notation for NaN or infinity, so the number is lost and null takes its place.
    EXPECT_EQ(compact(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(compact(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(compact(-std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, Float64UsesTheSameLayout) {
    // The shortest form is found for the type at hand: a double 0.1 needs no more digits than a
    // float 0.1.
    EXPECT_EQ(compact(0.1), "0.1");
    EXPECT_EQ(compact(1e100), "1e+100");
    EXPECT_EQ(compact(2.0), "2.0");
}

TEST(JsonWriter, CompactRecordHasNoWhitespaceAndNullsForAbsentValues) {
    // An absent optional keeps its key, so a reader always finds both members.
    EXPECT_EQ(compact(Level{0.0f, std::nullopt}), R"({"mic":0.0,"system":null})");
    EXPECT_EQ(compact(Level{0.25f, 1.0f}), R"({"mic":0.25,"system":1.0})");
}

TEST(JsonWriter, EmptyContainersIndentedAreTwoBrackets) {
    // Empty lists and objects stay on one line even when indented, with no line break between the
    // brackets.
    EXPECT_EQ(indented(std::vector<Shot>{}), "[]");
    EXPECT_EQ(indented(Value::object()), "{}");
    EXPECT_EQ(compact(std::vector<std::string>{}), "[]");
}

TEST(JsonWriter, OneFieldIndentedOccupiesThreeLinesWithoutFinalLineBreak) {
    // The text ends at the closing brace; a caller that wants a final line break has to add it.
    EXPECT_EQ(indented(samples::ShareDefaults{records::ShareFormat::html}), "{\n  \"format\": \"html\"\n}");
}

TEST(JsonWriter, NestedObjectsOpenOnTheirKeysLine) {
    // `share` is left unset to show null between filled members, and `extra` is an empty object to
    // show that the short form also holds inside an indented record.
    Library library;
    library.root = "/home/me/Quorvale";
    library.hotCorner = {true, records::Corner::bottom_right, records::Modifier::ctrl};
    library.shots = {{"a.png", 1000}, {"b.png", 5000}};
    library.extra = Value::object();
    EXPECT_EQ(indented(library),
              "{\n"
              "  \"root\": \"/home/me/Quorvale\",\n"
              "  \"hotCorner\": {\n"
              "    \"enabled\": true,\n"
              "    \"corner\": \"bottom-right\",\n"
              "    \"modifier\": \"ctrl\"\n"
              "  },\n"
              "  \"share\": null,\n"
              "  \"shots\": [\n"
              "    {\n"
              "      \"file\": \"a.png\",\n"
              "      \"offsetMs\": 1000\n"
              "    },\n"
              "    {\n"
              "      \"file\": \"b.png\",\n"
              "      \"offsetMs\": 5000\n"
              "    }\n"
              "  ],\n"
              "  \"extra\": {}\n"
              "}");
    // The same record without whitespace. Members come in the same order in both layouts, and that
    // order is not alphabetical.
    EXPECT_EQ(
        compact(library),
        R"({"root":"/home/me/Quorvale","hotCorner":{"enabled":true,"corner":"bottom-right","modifier":"ctrl"},)"
        R"("share":null,"shots":[{"file":"a.png","offsetMs":1000},{"file":"b.png","offsetMs":5000}],"extra":{}})");
}

TEST(JsonWriter, OmittedKeyIsLeftOutOnlyWhenAbsent) {
    // Three of the values are absent: `errorCode`, `errorMessage` and `language`. The first two
    // are written as null, while `language` disappears together with its key.
    PipelineState state{1,
                        records::RecordingType::meeting,
                        records::PipelineStage::done,
                        std::nullopt,
                        std::nullopt,
                        "summary.md",
                        std::nullopt,
                        "2026-11-15T19:51:07"};
    EXPECT_EQ(indented(state),
              "{\n"
              "  \"version\": 1,\n"
              "  \"kind\": \"meeting\",\n"
              "  \"stage\": \"done\",\n"
              "  \"errorCode\": null,\n"
              "  \"errorMessage\": null,\n"
              "  \"output\": \"summary.md\",\n"
              "  \"updatedAt\": \"2026-11-15T19:51:07\"\n"
              "}");
    // Once set, `language` appears between `output` and `updatedAt`, its place in the record, and
    // not at the end.
    state.language = "en";
    EXPECT_EQ(compact(state),
              R"({"version":1,"kind":"meeting","stage":"done","errorCode":null,"errorMessage":null,)"
              R"("output":"summary.md","language":"en","updatedAt":"2026-11-15T19:51:07"})");
}

TEST(JsonWriter, PathThatIsNotUtf8FailsAndYieldsNoText) {
    Library library;
    // Strings have bad bytes replaced, but a path does not: with a replacement character it would
    // name a different file. One such path fails the whole record.
    library.root = std::filesystem::path(std::string("/tmp/\xFF"));
    auto written = to_compact(library);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
}

TEST(JsonWriter, IntegersAreWrittenInFull) {
    // Both are the largest values of their types. The 64-bit one would lose digits if it passed
    // through a double.
    EXPECT_EQ(compact(std::uint32_t{4294967295}), "4294967295");
    EXPECT_EQ(compact(std::uint64_t{18446744073709551615ULL}), "18446744073709551615");
    // Keys of a generic object come out sorted, `a` before `b`, whatever their order in the
    // source; records keep their own order.
    EXPECT_EQ(compact(Value::parse(R"({"b":-5,"a":[true,null,1.5]})")), R"({"a":[true,null,1.5],"b":-5})");
}

TEST(JsonWriter, IndentedValueOfArraysOfScalars) {
    EXPECT_EQ(indented(std::vector<std::string>{"a", "b"}), "[\n  \"a\",\n  \"b\"\n]");
    // An absent record at the top level is written as null, just as it is inside another record.
    EXPECT_EQ(indented(std::optional<Shot>{}), "null");
}

}  // namespace
}  // namespace quorvale::json
