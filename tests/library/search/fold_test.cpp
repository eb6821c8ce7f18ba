#include "library/search/fold.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

#include "support/fixtures.hpp"
#include "support/fold_paths.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

// The fold done the plain way: character by character, each folded alone, the white space between two
// characters with a fold made one space.
std::string reference_fold(std::string_view text) {
    std::string out;
    bool space = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (text::is_white_space(text::next_code_point(text, offset))) {
            space = true;
            continue;
        }
        const std::string letters = fold_for_search(text.substr(start, offset - start)).text;
        if (letters.empty()) {
            continue;
        }
        if (space && !out.empty()) {
            out += ' ';
        }
        space = false;
        out += letters;
    }
    return out;
}

std::string utf8_of(char32_t c) {
    std::string bytes;
    text::append_utf8(bytes, c);
    return bytes;
}

class FoldForSearch : public testing::BothFoldPaths {};
INSTANTIATE_TEST_SUITE_P(, FoldForSearch, ::testing::Bool(), testing::fold_path_name);

TEST_P(FoldForSearch, LettersQuotesDashesAndSpace) {
    struct Row {
        std::string_view text;
        std::string_view folded;
    };
    const Row rows[] = {
        {"Caf\u00E9", "cafe"},
        {"CAFE", "cafe"},
        {"stra\u00DFe", "strasse"},
        {"\u042E\u043B\u044F", "julja"},
        {"na\u00EFve", "naive"},
        {"Cafe\u0301", "cafe"},  // a combining accent is dropped
        {"\u00C6sir \u0152uvre", "aesir oeuvre"},
        {"\u0110or\u0111e \u0409\u0443\u0431\u0430 \u040A\u0435\u0433\u043E\u0448", "djordje ljuba njegos"},
        {"\u041E\u0431\u044A\u0435\u043C \u0428\u0430\u0445 \u0429\u0438 \u0416\u0443\u043A",
         "obem sah si zuk"},  // hard and soft signs are dropped
        {"\u0490\u0430\u043D\u043E\u043A \u0218\u0163i \u021Aar\u0103", "ganok sti tara"},
        {"co\u00ADope\u200Bra\u200Ct\u200Di\uFEFFon", "cooperation"},
        {"\u201Cquoted\u201D \u00ABwords\u00BB \u201Elow\u201C", "\"quoted\" \"words\" \"low\""},
        {"it\u2019s \u2018so\u2019 \u201A 5\u2032", "it's 'so' ' 5'"},
        {"a\u2013b\u2014c\u2212d", "a-b-c-d"},
        {"  two \t\n words\u00A0\u3000here \n", "two words here"},
        {"\u0130stanbul", "istanbul"},
        {"\u01C4", "\u01C6"},  // beyond the table, the lower-case mapping
        {"\u03A3\u039F\u03A6\u0399\u0391", "\u03C3\u03BF\u03C6\u03B9\u03B1"},
        {"\u0114 \u00D7", "\u0115 \u00D7"},  // outside the table: plain lower case
        {"", ""},
        {" \u00AD ", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fold_for_search(row.text).text, row.folded) << row.text;
        EXPECT_EQ(fold_text(row.text), row.folded) << row.text;
    }
}

TEST_P(FoldForSearch, TheCorpusThePagesShareFoldsAsWritten) {
    // The pages' fold is checked against the same file: `from` counts characters, made bytes here.
    std::ifstream file(testing::fixture_path("fold/cases.json"));
    const auto corpus = nlohmann::json::parse(file);
    ASSERT_FALSE(corpus.at("cases").empty());
    for (const auto& item : corpus.at("cases")) {
        const auto text = item.at("text").get<std::string>();
        const auto folded = item.at("folded").get<std::string>();
        const auto from = item.at("from").get<std::vector<std::size_t>>();
        std::vector<std::size_t> character_starts;
        for (std::size_t offset = 0; offset < text.size();) {
            character_starts.push_back(offset);
            text::next_code_point(text, offset);
        }
        std::vector<std::size_t> offsets;
        std::size_t character = 0;
        for (std::size_t offset = 0; offset < folded.size(); ++character) {
            const std::size_t start = offset;
            text::next_code_point(folded, offset);
            ASSERT_LT(character, from.size()) << text;
            offsets.insert(offsets.end(), offset - start, character_starts.at(from[character]));
        }
        ASSERT_EQ(character, from.size()) << text;
        const FoldedText result = fold_for_search(text);
        EXPECT_EQ(result.text, folded) << text;
        EXPECT_EQ(result.source_offsets, offsets) << text;
        EXPECT_EQ(fold_text(text), folded) << text;
        for (std::size_t index = 0; index <= offsets.size(); ++index) {
            EXPECT_EQ(source_offset_of_folded_byte(text, index), index < offsets.size() ? offsets[index] : text.size())
                << text << " " << index;
        }
    }
}

TEST_P(FoldForSearch, EveryByteMapsToTheCharacterThatMadeIt) {
    // "Ça  Va\u00DF": Ç (2 bytes) -> c, a, the run of two spaces -> one space at the run's start, V, a, ß ->
    // ss.
    const FoldedText folded = fold_for_search(" \u00C7a  Va\u00DF ");
    EXPECT_EQ(folded.text, "ca vass");
    EXPECT_EQ(folded.source_offsets, (std::vector<std::size_t>{1, 3, 4, 6, 7, 8, 8}));
    EXPECT_EQ(source_offset_of_folded_byte(" \u00C7a  Va\u00DF ", 6), 8u);
    EXPECT_EQ(source_offset_of_folded_byte(" \u00C7a  Va\u00DF ", 7), 11u);  // past the end: the size
}

TEST_P(FoldForSearch, LongTextsFoldAlikeWithAndWithoutOffsets) {
    // Runs of ASCII long enough to be folded eight bytes at a time, with every kind of white space and
    // non-ASCII letter landing at each position of an eight-byte word.
    const std::string_view pieces[] = {
        "Quarterly ", "REVIEW", "  ",      "\t",     "\n",      "caf\u00E9 ", "\u042E\u043B\u044F ", "a", " ",
        "Zebra.",     "\u00A0", "x\u0301", "\u0130", "[AZ@`{]", "\x01\x1F"};
    for (unsigned seed = 0; seed < 64; ++seed) {
        std::mt19937 random(seed);
        std::string text;
        for (int index = 0; index < 200; ++index) {
            text += pieces[random() % std::size(pieces)];
        }
        const FoldedText folded = fold_for_search(text);
        ASSERT_EQ(fold_text(text), folded.text) << text;
        ASSERT_EQ(folded.text.size(), folded.source_offsets.size());
    }
    EXPECT_EQ(fold_text("  The QUICK brown fox  JUMPS over\nthe lazy dog  "),
              "the quick brown fox jumps over the lazy dog");
}

TEST_P(FoldForSearch, EveryTwoByteCharacterFoldsAlikeInTheFastLoopAndCharacterByCharacter) {
    // Each character of U+0080 to U+07FF inside and after runs of ASCII long enough for whole blocks.
    for (char32_t c = 0x80; c < 0x800; ++c) {
        std::string character;
        character += static_cast<char>(0xC0 | (c >> 6));
        character += static_cast<char>(0x80 | (c & 0x3F));
        const std::string text = "Seventeen bytes!" + character + "  And ITS " + character + character + " " +
                                 character + "\n" + std::string(15, 'Q') + character;
        ASSERT_EQ(fold_text(text), fold_for_search(text).text) << static_cast<std::uint32_t>(c);
    }
}

TEST_P(FoldForSearch, FoldsAsCharacterByCharacterWithTwoByteLettersAtEveryPlaceOfABlock) {
    // Every two-byte character, alone and followed by another, after a run of each length up to past two
    // blocks: each lands at every offset of a block, across a block's end, and after a space or two.
    const std::string_view run = "Quick BROWN fox  jumps over the lazy dog";
    for (std::size_t length = 0; length <= 34; ++length) {
        for (char32_t c = 0x80; c < 0x800; ++c) {
            const std::string letter = utf8_of(c);
            const std::string text = std::string(run.substr(0, length)) + letter +
                                     utf8_of(0x80 + (c * 7) % 0x780) + " and " + letter +
                                     " then ENOUGH plain text " + letter;
            ASSERT_EQ(fold_text(text), reference_fold(text))
                << length << " " << static_cast<std::uint32_t>(c);
        }
    }
}

TEST_P(FoldForSearch, LongRunsFoldAsCharacterByCharacterWithOneOddCharacterAtEveryPlace) {
    // Runs of ASCII long enough to be folded sixty-four bytes at a time, broken at every place of such a
    // stretch by white space, a letter folded at once or byte by byte, or a byte that ends the run.
    std::string run;
    while (run.size() < 300) {
        run += "The QUICK brown fox jumps over the lazy dog, then MORE words follow here. ";
    }
    const std::string_view odd_ones[] = {"  ",           "\t",   "\u00E9", "\u00DF", "\u0219", " \u00A0 ",
                                         "\u0142\u010C", "\x01", "\xC3",   "\u4E2D", "\u0301", " \u00D7 "};
    for (std::size_t at = 0; at <= 140; ++at) {
        for (const std::string_view odd : odd_ones) {
            const std::string text = run.substr(0, at) + std::string(odd) + run.substr(at);
            ASSERT_EQ(fold_text(text), reference_fold(text)) << at << " " << odd;
            const std::string spaced = std::string(at, ' ') + std::string(odd) + run;
            ASSERT_EQ(fold_text(spaced), reference_fold(spaced)) << at << " " << odd;
        }
    }
}

TEST_P(FoldForSearch, RandomTextsFoldAsCharacterByCharacter) {
    // Runs of ASCII of every length between letters of one to four bytes, white space of every kind and
    // characters whose fold is empty or longer than two bytes.
    const std::string_view pieces[] = {
        "a",      "Zebra",  " ",      "  ",     "\n",         "\t ",    "plain words ", "\u00E9", "\u00C5",
        "\u00DF", "\u0142", "\u042E", "\u0451", "\u00A0",     "\u00AD", "\u0301",       "\u0130", "\u01C4",
        "\u2014", "\u201C", "\u3000", "\u4E2D", "\U0001F600", "\u0085", "\u01F1",       "\x01"};
    for (unsigned seed = 0; seed < 200; ++seed) {
        std::mt19937 random(seed);
        std::string text;
        for (int index = 0; index < 120; ++index) {
            text += pieces[random() % std::size(pieces)];
        }
        ASSERT_EQ(fold_text(text), reference_fold(text)) << seed;
    }
}

TEST_P(FoldForSearch, OffsetsOfLongTextsAgreeWithTheFullMap) {
    // Long enough for the offset search to count whole pieces before the wanted byte, with white space,
    // dropped characters and letters of one to three bytes at every place.
    const std::string_view pieces[] = {"Budget ", "REVIEW ", "  ",     "\n",     "\u00E9",
                                       "\u00DF",  "\u00AD",  "\u00A0", "\u03A3", "\u2014",
                                       "\u0130",  "x\u0301", "plan. ", "\u042A", "\u3000"};
    for (unsigned seed = 0; seed < 8; ++seed) {
        std::mt19937 random(seed);
        std::string text;
        for (int index = 0; index < 300; ++index) {
            text += pieces[random() % std::size(pieces)];
        }
        const FoldedText folded = fold_for_search(text);
        for (std::size_t index = 0; index <= folded.text.size(); ++index) {
            const std::size_t expected =
                index < folded.text.size() ? folded.source_offsets[index] : text.size();
            ASSERT_EQ(source_offset_of_folded_byte(text, index), expected) << seed << " " << index;
        }
    }
}

}  // namespace
}  // namespace quorvale::library::search
