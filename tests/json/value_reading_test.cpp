/*
 * Checks how parsed JSON becomes C++ records, numbers, lists, enumerations and optionals, and the
 * exact error text when a value doesn't fit. Text goes through Value::parse and then from_value,
 * which yields either the value or an error. Checks on wording compare the string from a small
 * helper, while checks on content compare the value itself with one built in place. The tests
 * share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "sample_records.hpp"

namespace quorvale::json {
namespace {

using samples::Area;
using samples::HotCornerConfig;
using samples::SearchRequest;
using samples::ShareChoice;
using samples::ShareDefaults;
using samples::Shot;

// Success and failure come back as one string, so a table can hold both kinds of case. "read" says
// nothing about the value that was read; where that matters, a test must call from_value itself.
template <typename T>
std::string reason(std::string_view json) {
    auto read = from_value<T>(Value::parse(json));
    return read ? "read" : read.error().text();
}

TEST(JsonValueReading, ObjectAndArrayForms) {
    // The array form goes by position: true is `enabled`, "top-left" is `corner` and "alt" is
    // `modifier`.
    auto corner = from_value<HotCornerConfig>(Value::parse(R"([true,"top-left","alt"])"));
    ASSERT_TRUE(corner);
    EXPECT_EQ(*corner, (HotCornerConfig{true, records::Corner::top_left, records::Modifier::alt}));
    // Members may come in any order, and the unknown keys `zzz` and `aaa` are skipped whatever
    // their values hold.
    auto extra = from_value<HotCornerConfig>(
        Value::parse(R"({"modifier":"cmd","zzz":[1],"enabled":false,"corner":"top-right","aaa":{}})"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, (HotCornerConfig{false, records::Corner::top_right, records::Modifier::cmd}));
}

TEST(JsonValueReading, KeysAreVisitedInByteOrder) {
    // `audio` sorts before `project`, so its bad value is the one reported.
    EXPECT_EQ(reason<ShareChoice>(R"({"project":5,"audio":"yes"})"),
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(reason<ShareChoice>(R"({"shots":[]})"), "missing field `project`");
    // Both `corner` and `modifier` are absent here, but the error stops at one name.
    EXPECT_EQ(reason<HotCornerConfig>(R"({"enabled":true})"), "missing field `corner`");
}

TEST(JsonValueReading, ArrayLengths) {
    // Too few elements and too many give different messages. Both state the length found, 2 and 4
    // here, but only the short one names the record and its size.
    EXPECT_EQ(reason<HotCornerConfig>(R"([true,"top-left"])"),
              "invalid length 2, expected struct HotCornerConfig with 3 elements");
    EXPECT_EQ(reason<HotCornerConfig>(R"([true,"top-left","alt",null])"),
              "invalid length 4, expected fewer elements in array");
    // A record with one field takes the singular "element", so the plural can't be fixed in the
    // message.
    EXPECT_EQ(reason<ShareDefaults>("[]"), "invalid length 0, expected struct ShareDefaults with 1 element");
    // Null fills the second place because that field is optional, but its place still has to be
    // there: ["p"] alone is refused.
    EXPECT_EQ(reason<ShareChoice>(R"(["p",null,true])"), "read");
    EXPECT_EQ(reason<ShareChoice>(R"(["p"])"),
              "invalid length 1, expected struct ShareChoice with 3 elements");
}

TEST(JsonValueReading, RecordFromAnotherTypeNamesTheRecord) {
    // A value that is neither an object nor an array is reported against the record, not against
    // its first field.
    EXPECT_EQ(reason<HotCornerConfig>(R"("top-left")"),
              "invalid type: string \"top-left\", expected struct HotCornerConfig");
    EXPECT_EQ(reason<ShareDefaults>("null"), "invalid type: null, expected struct ShareDefaults");
}

TEST(JsonValueReading, DefaultedFields) {
    // Just `query` is given; the other four fields take their defaults: no kinds, no project,
    // false and no limit.
    auto request = from_value<SearchRequest>(Value::parse(R"({"query":"notes"})"));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (SearchRequest{"notes", {}, std::nullopt, false, std::nullopt}));
    // An array may end early when the fields left over have defaults, unlike the records above,
    // where a short array is an error.
    auto from_array = from_value<SearchRequest>(Value::parse(R"(["notes"])"));
    ASSERT_TRUE(from_array);
    EXPECT_EQ(*from_array, *request);
    auto partial = from_value<SearchRequest>(Value::parse(R"(["notes",["prompt"],"Work"])"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(*partial,
              (SearchRequest{"notes", {records::RecordingType::prompt}, "Work", false, std::nullopt}));

    // `query` has no default, so an empty array fails. The message counts the full 5 elements, not
    // the single one that is required.
    EXPECT_EQ(reason<SearchRequest>("[]"), "invalid length 0, expected struct SearchRequest with 5 elements");
    // A default stands in for an absent key, not for null. Null reaches the field's own reader,
    // which refuses it for a list or a boolean.
    EXPECT_EQ(reason<SearchRequest>(R"({"query":"q","kinds":null})"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(reason<SearchRequest>(R"({"query":"q","archivedOnly":null})"),
              "invalid type: null, expected a boolean");
    // `limit` is optional, so null is a legal way to say it is absent. A number that is present
    // must still fit, and the error then names the inner type, u32.
    EXPECT_EQ(reason<SearchRequest>(R"({"query":"q","limit":null})"), "read");
    EXPECT_EQ(reason<SearchRequest>(R"({"query":"q","limit":-1})"),
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(reason<SearchRequest>(R"({"query":"q","kinds":["x"]})"),
              "unknown variant `x`, expected one of `meeting`, `brainstorm`, `prompt`");
}

TEST(JsonValueReading, Numbers) {
    struct Case {
        std::string_view json;
        std::string_view reason;
    };
    // 4294967295 is the largest 32-bit value. One more, or -1, is still an integer and so an
    // "invalid value", while a fraction, a string or null is an "invalid type". 7.0 is refused
    // although it is whole: the way the number is written decides.
    const Case cases[] = {
        {"4294967295", "read"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"-1", "invalid value: integer `-1`, expected u32"},
        {"7.5", "invalid type: floating point `7.5`, expected u32"},
        {"7.0", "invalid type: floating point `7.0`, expected u32"},
        {R"("7")", "invalid type: string \"7\", expected u32"},
        {"null", "invalid type: null, expected u32"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason<std::uint32_t>(c.json), c.reason) << c.json;
    }
    // The largest unsigned and the smallest signed 64-bit integers both survive parsing exactly;
    // the negative one is refused by the target type and printed in full.
    EXPECT_EQ(reason<std::uint64_t>("18446744073709551615"), "read");
    EXPECT_EQ(reason<std::uint64_t>("-9223372036854775808"),
              "invalid value: integer `-9223372036854775808`, expected u64");
}

TEST(JsonValueReading, FloatsAcceptEveryNumber) {
    // Integers widen to floating point, so 0 and -1 read as 0.0 and -1.0. The reverse is refused
    // in the number cases above.
    auto area = from_value<Area>(Value::parse(R"({"x":0,"w":-1})"));
    ASSERT_TRUE(area);
    EXPECT_EQ(*area, (Area{0.0, -1.0}));
    EXPECT_EQ(from_value<Area>(Value::parse(R"([0.25,1])")).value(), (Area{0.25, 1.0}));
    // Digits inside a string are not converted.
    EXPECT_EQ(reason<Area>(R"({"x":"0","w":1})"), "invalid type: string \"0\", expected f64");
}

TEST(JsonValueReading, Lists) {
    // One bad element fails the whole list, and the message describes the element without giving
    // its index.
    EXPECT_EQ(reason<std::vector<std::string>>(R"(["a",1])"), "invalid type: integer `1`, expected a string");
    // A single value is not wrapped into a list of one.
    EXPECT_EQ(reason<std::vector<std::string>>(R"("a")"), "invalid type: string \"a\", expected a sequence");
    EXPECT_EQ(from_value<std::vector<std::string>>(Value::array()).value(), std::vector<std::string>{});
    EXPECT_EQ(reason<std::vector<Shot>>(R"([{"file":"a","offsetMs":1},3])"),
              "invalid type: integer `3`, expected struct Shot");
}

TEST(JsonValueReading, EnumerationForms) {
    struct Case {
        std::string_view json;
        std::string_view reason;
    };
    // A variant is either a bare string or an object with one key whose value is null. An empty
    // object and one with two keys give the same message. Names match exactly, so the leading
    // space in " prompt" makes it unknown.
    const Case cases[] = {
        {R"("prompt")", "read"},
        {R"({"prompt":null})", "read"},
        {R"({"prompt":1})", "invalid type: integer `1`, expected unit"},
        {R"({"prompt":{}})", "invalid type: map, expected unit"},
        {R"({"x":null})", "unknown variant `x`, expected one of `meeting`, `brainstorm`, `prompt`"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"prompt":null,"meeting":null})", "invalid value: map, expected map with a single key"},
        {"3", "invalid type: integer `3`, expected string or map"},
        {"[]", "invalid type: sequence, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"false", "invalid type: boolean `false`, expected string or map"},
        {R"(" prompt")", "unknown variant ` prompt`, expected one of `meeting`, `brainstorm`, `prompt`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason<records::RecordingType>(c.json), c.reason) << c.json;
    }
    // The table shows that the object form is accepted; this shows that it picks the right
    // variant.
    EXPECT_EQ(from_value<records::RecordingType>(Value::parse(R"({"prompt":null})")).value(),
              records::RecordingType::prompt);
    // Two variants are joined with "or", while the three above are listed after "one of".
    EXPECT_EQ(reason<records::ScreenshotPlacement>(R"("x")"),
              "unknown variant `x`, expected `inline` or `end`");
}

TEST(JsonValueReading, OptionalValues) {
    EXPECT_EQ(from_value<std::optional<std::string>>(Value()).value(), std::nullopt);
    EXPECT_EQ(from_value<std::optional<std::string>>(Value("a")).value(), "a");
    // Anything but null goes to the inner type, so the error says "a string" with no hint that
    // null would do. Without the optional, null itself is refused.
    EXPECT_EQ(reason<std::optional<std::string>>("5"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(reason<std::string>("null"), "invalid type: null, expected a string");
}

}  // namespace
}  // namespace quorvale::json
