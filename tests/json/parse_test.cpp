/*
 * Checks the parser for JSON that comes from outside the program: it returns a value for text it
 * accepts and a discarded value for the rest. The two helpers build deeply nested input, and
 * accepted values are compared with what nlohmann's own parser makes of the same text.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/parse.hpp"

namespace quorvale::json {
namespace {

// arrays(3) gives [[[]]], so the argument is the exact nesting depth.
std::string arrays(int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
}

// A page message that once took the program down: its payload nests far deeper than anything walks safely.
std::string deep_message(int levels) {
    return R"({"kind":"invoke","id":2,"command":"event.emit","args":{"event":"a","payload":)" +
           arrays(levels) + "}}";
}

TEST(JsonOutsideText, ReadsWhatFitsAndDiscardsTheRest) {
    struct Case {
        std::string text;
        bool reads;
    };
    // The limit is 127 levels. In deep_message the outer object and `args` already take two, so a
    // payload of 125 levels just fits.
    const Case cases[] = {
        {R"({"a":[1,-2,3.5,"x",true,null],"b":{}})", true},
        {arrays(127), true},
        {arrays(128), false},
        {deep_message(125), true},
        {deep_message(3'741), false},
        {deep_message(100'000), false},
        {std::string(100'000, '['), false},
        {R"({"a":1} x)", false},
        {R"({"a":)", false},
        {"", false},
        {"{\"a\":\"\xFF\"}", false},
    };
    for (const Case& c : cases) {
        const Value value = parse(c.text);
        EXPECT_EQ(!value.is_discarded(), c.reads) << c.text.substr(0, 80);
        if (c.reads) {
            EXPECT_EQ(Value::parse(value.dump()), value);
        }
    }
}

TEST(JsonOutsideText, KeepsTheValuesAsNlohmannReadsThem) {
    const std::string text =
        R"({"n":18446744073709551615,"m":-9223372036854775808,"f":1e-3,"s":"\u00e9\ud83c\udf99","a":[{"k":1}],"k":1,"k":2})";
    const Value ours = parse(text);
    const Value theirs = Value::parse(text);
    EXPECT_EQ(ours, theirs);
    // This is the largest 64-bit unsigned number, too big for a signed one; `m` is the smallest
    // signed one.
    EXPECT_TRUE(ours["n"].is_number_unsigned());
    EXPECT_TRUE(ours["m"].is_number_integer());
    // A repeated key keeps its last value.
    EXPECT_EQ(ours["k"], 2);
}

}  // namespace
}  // namespace quorvale::json
