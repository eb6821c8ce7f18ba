/*
 * Prepares and interprets a chat with a model server on this computer, without starting the server
 * or sending anything itself. The functions share no state and depend only on their arguments.
 * local_max_tokens supplies a limit fit for local_chat_body, and the response's status and body go
 * to read_local_chat_answer. Its cut_off flag marks text that stopped at the limit, and
 * document_after_repetition turns such text into a document with a closing note.
 */
#include "pipeline/writers/local_chat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json/lookup.hpp"
#include "json/parse.hpp"
#include "pipeline/writers/repetition_cut.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "pipeline/writers/writer_text.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

using json::member;

constexpr std::uint64_t fewest_tokens = 2048;
constexpr std::uint64_t most_tokens = 6144;
constexpr std::uint64_t characters_per_token = 8;
constexpr std::uint32_t most_server_threads = 4;

std::unexpected<base::AppError> writer_failed(std::string text) {
    return base::fail(base::AppError::Kind::WriterFailed, std::move(text));
}

// Returns the server's error message in lower case, or an empty string when there is none. Only
// ASCII letters are changed, so the bytes of other UTF-8 characters stay intact.
std::string error_message_of(const nlohmann::json& answer) {
    const nlohmann::json* error = member(answer, "error");
    const nlohmann::json* message = error != nullptr ? member(*error, "message") : nullptr;
    if (message == nullptr || !message->is_string()) {
        return {};
    }
    std::string text = message->get<std::string>();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

}  // namespace

// Port 0 lets the system pick a free port, so the real one has to be learned from the server's
// log. The key is passed as a file path, which keeps its value out of the process's visible
// command line.
std::vector<std::string> local_server_arguments(const std::filesystem::path& model_path,
                                                const std::filesystem::path& key_file, std::uint32_t context,
                                                std::uint32_t threads) {
    return {"-m",
            model_path.string(),
            "--host",
            "127.0.0.1",
            "--port",
            "0",
            "--api-key-file",
            key_file.string(),
            "-c",
            std::to_string(context),
            "-ngl",
            "99",
            "-fa",
            "auto",
            "--reasoning",
            "off",
            "-np",
            "1",
            "--no-webui",
            "-t",
            std::to_string(threads)};
}

// The division drops the remainder: 0 and 6 both give 1, 8 gives 2, 16 gives 4, and 64 gives 16,
// which is lowered to 4.
std::uint32_t local_server_threads(unsigned hardware_threads) {
    return std::clamp<std::uint32_t>(hardware_threads / 4, 1, most_server_threads);
}

// A transcript of 1,000 characters gives 125, raised to 2048; 20,000 gives 2500; 80,000 gives
// 10,000, lowered to 6144.
std::uint64_t local_max_tokens(std::string_view transcript) {
    const std::uint64_t characters = character_count(transcript);
    return std::clamp(characters / characters_per_token, fewest_tokens, most_tokens);
}

json::Written local_chat_body(std::string_view user_text, std::uint64_t max_tokens, float temperature,
                              bool retry) {
    json::Writer out(json::Layout::compact);
    out.begin_object();
    out.key("cache_prompt");
    out.boolean(false);
    out.key("chat_template_kwargs");
    out.begin_object();
    out.key("enable_thinking");
    out.boolean(false);
    out.end_object();
    // The penalties sit in the middle because the members are written in byte order, with "dry_"
    // between "chat_template_kwargs" and "max_tokens".
    if (retry) {
        out.key("dry_allowed_length");
        out.unsigned_integer(2);
        out.key("dry_base");
        out.float64(1.75);
        out.key("dry_multiplier");
        out.float64(0.8);
        out.key("dry_penalty_last_n");
        out.unsigned_integer(4096);
    }
    out.key("max_tokens");
    out.unsigned_integer(max_tokens);
    out.key("messages");
    write_chat_messages(out, user_text);
    out.key("temperature");
    out.float64(static_cast<double>(temperature));
    out.end_object();
    return std::move(out).finish();
}

base::Result<LocalChatAnswer> read_local_chat_answer(std::uint16_t status, std::string_view body) {
    nlohmann::json answer = json::parse(body);
    if (answer.is_discarded()) {
        // An unreadable body is not an error yet, so the status is judged first: a 500 with a body
        // that is not JSON is still reported as "HTTP 500".
        answer = nullptr;
    }
    if (status < 200 || status > 299) {
        const std::string message = error_message_of(answer);
        // Either word is enough. The message is already in lower case, so the words searched for
        // must be too; "Request exceeds the limit" matches through "exceed".
        if (message.find("context") != std::string::npos || message.find("exceed") != std::string::npos) {
            return writer_failed(
                "the transcript is too long for this computer's writer; choose another writer in Settings");
        }
        return writer_failed(fmt::format("HTTP {}", status));
    }
    const nlohmann::json* choices = member(answer, "choices");
    if (choices == nullptr || !choices->is_array() || choices->empty()) {
        return writer_failed("malformed answer");
    }
    const nlohmann::json& first = choices->front();
    const nlohmann::json* message = member(first, "message");
    const nlohmann::json* content = message != nullptr ? member(*message, "content") : nullptr;
    LocalChatAnswer result;
    if (content != nullptr && content->is_string()) {
        result.text = content->get<std::string>();
    }
    // Tested before the finish reason, so an answer cut off without any visible text is an error
    // and not a cut-off result.
    if (text::trim(result.text).empty()) {
        return writer_failed("empty answer");
    }
    const nlohmann::json* finish_reason = member(first, "finish_reason");
    // Being cut off is reported beside the text and is not a failure, which leaves the decision to
    // the caller. A missing reason counts as complete.
    result.cut_off = finish_reason != nullptr && *finish_reason == "length";
    return result;
}

// When no repetition is found the whole text is kept, yet the note is still added. Trailing white
// space goes first, so the note's own two line breaks leave exactly one blank line before it.
std::string document_after_repetition(std::string_view text) {
    const std::size_t cut = find_repetition_cut(text).value_or(text.size());
    std::string document(text::trim_end(text.substr(0, cut)));
    document += repetition_note;
    return document;
}

}  // namespace quorvale::pipeline
