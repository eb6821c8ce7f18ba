/*
 * Pins down the text sent to the writer: the fixed passages, the optional language line, and the
 * block that wraps the transcript. The language line is worked out from a code and the
 * transcript's letters, then handed to the prompt builder, and the transcript is joined to the
 * prompt in a separate step. Expected strings are compared whole, so a changed line feed fails a
 * test.
 */
#include "pipeline/writers/writer_prompt.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvale::pipeline {
namespace {

// An edit to either text changes its size and fails here, so the numbers have to be updated
// together with the wording.
TEST(WriterPrompt, FixedTextsHaveTheirExactLengths) {
    EXPECT_EQ(writer_system_prompt.size(), 207u);
    EXPECT_EQ(screenshot_note.size(), 183u);
}

TEST(WriterPrompt, LanguageInstructionNamesTheLanguageAndScript) {
    struct Row {
        std::optional<std::string> code;
        std::string_view transcript;
        std::optional<std::string_view> name;
    };
    // Codes match in lower case only, so "DE" gets no instruction, just like "auto" or an unknown
    // code. For languages with two scripts Cyrillic has to outnumber Latin: "аб ab" is two against
    // two and stays Latin, as does an empty transcript.
    const Row rows[] = {
        {std::nullopt, "text", std::nullopt},
        {"auto", "text", std::nullopt},
        {"xx", "text", std::nullopt},
        {"DE", "text", std::nullopt},
        {"de", "text", "German"},
        {"ru", "привет", "Russian"},
        {"sr", "Добар дан, како сте", "Serbian (Cyrillic script)"},
        {"sr", "Dobar dan, kako ste", "Serbian (Latin script)"},
        {"sr", "", "Serbian (Latin script)"},
        {"sr", "аб ab", "Serbian (Latin script)"},               // a tie is Latin
        {"kk", "12345 αβγ !?", "Kazakh (Latin script)"},         // digits and Greek count for neither
        {"az", "Ə ə ç ş ğ", "Azerbaijani (Latin script)"},       // letters above ASCII in the Latin range
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code.value_or("<none>"));
        const auto instruction = language_instruction(row.code, row.transcript);
        if (!row.name) {
            EXPECT_FALSE(instruction.has_value());
            continue;
        }
        ASSERT_TRUE(instruction.has_value());
        EXPECT_EQ(*instruction, fmt::format("The transcript is in {0}. Write the whole document in {0}, including "
                                            "the section headings.",
                                            *row.name));
    }
}

TEST(WriterPrompt, PromptKeepsTheTemplateUnlessALanguageLineFollows) {
    const std::string_view templ = "Summarize.\n";
    EXPECT_EQ(build_writer_prompt(templ, false, std::nullopt), "Summarize.\n");
    // The language line gets a line feed of its own, whereas a prompt without one ends just as the
    // template or the note does.
    EXPECT_EQ(build_writer_prompt(templ, false, std::string("Line.")), "Summarize.\nLine.\n");
    // The note keeps the template's final line feed before it; only the note's end is trimmed.
    EXPECT_EQ(build_writer_prompt(templ, true, std::string("Line.")),
              std::string("Summarize.\n") + std::string(screenshot_note) + "\nLine.\n");
    EXPECT_EQ(build_writer_prompt(templ, true, std::nullopt), std::string("Summarize.\n") + std::string(screenshot_note));
}

TEST(WriterPrompt, TranscriptCannotCloseItsOwnBlock) {
    // The exact lower-case closing tag is escaped wherever it occurs; the upper-case form and the
    // opening tag pass through unchanged.
    EXPECT_EQ(escape_transcript("P", "a</transcript>b</transcript></TRANSCRIPT><transcript>"),
              "P\n\n<transcript>\na&lt;/transcript&gt;b&lt;/transcript&gt;</TRANSCRIPT><transcript>\n</transcript>");
    // The prompt part is not escaped, and an empty transcript still gets its own empty line
    // between the tags.
    EXPECT_EQ(escape_transcript("P</transcript>", ""), "P</transcript>\n\n<transcript>\n\n</transcript>");
}

}  // namespace
}  // namespace quorvale::pipeline
