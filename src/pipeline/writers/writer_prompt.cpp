/*
 * Builds the texts that go to a model: the instructions with an optional language line, the user
 * text with the transcript in tags, and the JSON for chat requests. The instructions come first in
 * the user text and the transcript after them, which is the order the system prompt refers to. The
 * functions keep no state between calls.
 */
#include "pipeline/writers/writer_prompt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "storage/languages.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

// Language codes for which the script is named along with the language; the match is exact.
constexpr std::array<std::string_view, 7> two_script_languages = {"sr", "bs", "uz", "az", "kk", "mn", "tk"};

bool is_latin_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0x00C0 && c <= 0x024F);
}

// Counts Cyrillic letters from U+0400 to U+04FF against Latin ones; digits, punctuation and other
// scripts count for neither. A tie, and so also an empty transcript, gives "Latin".
std::string_view dominant_script(std::string_view transcript) {
    std::size_t cyrillic = 0;
    std::size_t latin = 0;
    for (std::size_t offset = 0; offset < transcript.size();) {
        // next_code_point moves the offset forward itself, which is why the loop header has no
        // step.
        const char32_t c = text::next_code_point(transcript, offset);
        if (c >= 0x0400 && c <= 0x04FF) {
            ++cyrillic;
        } else if (is_latin_letter(c)) {
            ++latin;
        }
    }
    return cyrillic > latin ? "Cyrillic" : "Latin";
}

}  // namespace

std::optional<std::string> language_instruction(const std::optional<std::string>& code,
                                                std::string_view transcript) {
    if (!code || *code == storage::auto_language) {
        return std::nullopt;
    }
    const std::optional<std::string_view> found = storage::language_name(*code);
    if (!found) {
        return std::nullopt;
    }
    std::string name(*found);
    if (std::ranges::find(two_script_languages, *code) != two_script_languages.end()) {
        // For "sr" with mostly Cyrillic letters, " (Cyrillic script)" is added to the name, and
        // both places in the sentence below carry it.
        name = fmt::format("{} ({} script)", name, dominant_script(transcript));
    }
    return fmt::format("The transcript is in {}. Write the whole document in {}, including the section headings.",
                       name, name);
}

std::string build_writer_prompt(std::string_view template_text, bool has_screenshots,
                                const std::optional<std::string>& instruction) {
    std::string prompt(template_text);
    if (has_screenshots) {
        prompt += screenshot_note;
    }
    if (instruction) {
        // Trailing white space is trimmed first, so the instruction stands on the line right after
        // the prompt however the template ends. Without an instruction the prompt keeps its ending
        // as it is.
        prompt = fmt::format("{}\n{}\n", text::trim_end(prompt), *instruction);
    }
    return prompt;
}

// Replaces each closing tag in the transcript, so "a</transcript>b" becomes
// "a&lt;/transcript&gt;b" and the only literal closing tag after the opening one is the one added
// at the end. The prompt is copied unchanged.
std::string escape_transcript(std::string_view prompt, std::string_view transcript) {
    constexpr std::string_view closing_tag = "</transcript>";
    constexpr std::string_view escaped_tag = "&lt;/transcript&gt;";
    std::string user_text(prompt);
    user_text += "\n\n<transcript>\n";
    for (std::size_t start = 0;;) {
        const std::size_t found = transcript.find(closing_tag, start);
        if (found == std::string_view::npos) {
            user_text += transcript.substr(start);
            break;
        }
        user_text += transcript.substr(start, found - start);
        user_text += escaped_tag;
        // Continue behind the tag in the source text; the replacement is never searched again.
        start = found + closing_tag.size();
    }
    user_text += "\n</transcript>";
    return user_text;
}

// Writes a complete array value, so the caller must have written its key before. In each message
// "content" precedes "role" to keep the members in byte order.
void write_chat_messages(json::Writer& out, std::string_view user_text) {
    out.begin_array();
    out.begin_object();
    out.key("content");
    out.string(writer_system_prompt);
    out.key("role");
    out.string("system");
    out.end_object();
    out.begin_object();
    out.key("content");
    out.string(user_text);
    out.key("role");
    out.string("user");
    out.end_object();
    out.end_array();
}

json::Written ollama_chat_body(std::string_view model, std::string_view prompt, std::string_view transcript) {
    json::Writer out(json::Layout::compact);
    out.begin_object();
    out.key("messages");
    write_chat_messages(out, escape_transcript(prompt, transcript));
    out.key("model");
    out.string(model);
    out.key("stream");
    // Without streaming the answer arrives as a single JSON object, which is what OllamaWriter
    // parses.
    out.boolean(false);
    out.end_object();
    return std::move(out).finish();
}

}  // namespace quorvale::pipeline
