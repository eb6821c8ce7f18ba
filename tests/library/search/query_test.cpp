/*
 * Checks how a typed query becomes search terms: split at white space or kept whole as a phrase,
 * folded to plain lower case, and listed once in order of first appearance.
 */
#include "library/search/query.hpp"

#include <gtest/gtest.h>

namespace quorvale::library::search {
namespace {

using Terms = std::vector<std::string>;

TEST(ParseSearchQuery, WordsPhrasesAndDuplicates) {
    struct Row {
        std::string_view query;
        Terms terms;
    };
    // A mark inside a word opens no phrase: x"y" stays one term and loses only its last quote,
    // which is trimmed.
    const Row rows[] = {
        {"", {}},
        {" \t\u00A0\u3000 ", {}},
        {"\"\"", {}},
        {"\u201C\u201D \"", {}},
        {"Caf\u00E9 cafe CAFE", {"cafe"}},
        {"\u201Eguten   Morgen\u201C", {"guten morgen"}},
        {"\u201Cleft\u201D \"plain\"", {"left", "plain"}},
        {"\"open phrase without end", {"open phrase without end"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\u00ABangle\u00BB", {"angle"}},  // not phrase marks, but quotes fold to '"' and are trimmed
        {"x\"y\" z", {"x\"y", "z"}},
        {"\u201Dnot opening", {"not", "opening"}},
        {"\"  spaced  \" word", {"spaced", "word"}},
        {"\u201E\u201E nested\u201D", {"nested"}},
        {"one two one", {"one", "two"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parse_search_query(row.query), row.terms) << row.query;
    }
}

}  // namespace
}  // namespace quorvale::library::search
