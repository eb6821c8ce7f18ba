#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/writer.hpp"

namespace quorvale::pipeline {

// Appended to a document whose repeated tail was cut off.
inline constexpr std::string_view repetition_note =
    "\n\n> The writer on this computer stopped here because it started repeating itself, so this document "
    "may "
    "be incomplete. Retry, or choose another writer in Settings.";

// The local server's command line: the model, loopback with a port of its choosing, the key file, the
// context, all layers on the GPU, one slot, no thinking, no web page, and its computing threads.
std::vector<std::string> local_server_arguments(const std::filesystem::path& model_path,
                                                const std::filesystem::path& key_file, std::uint32_t context,
                                                std::uint32_t threads);

// The server's computing threads on a machine with this many hardware threads (0: unknown): a quarter of
// them, one to four. Left to itself the server takes every one, and its threads then wait on each other at
// every step whenever anything else runs: on a busy machine 128 tokens took over a minute with 8 threads,
// 7 to 10 s with 4, under a second with 2 and a tenth of a second with 1.
std::uint32_t local_server_threads(unsigned hardware_threads);

// One token for every eight characters of the transcript, kept between 2048 and 6144.
std::uint64_t local_max_tokens(std::string_view transcript);

// The chat request body; the retry adds the repetition penalties.
json::Written local_chat_body(std::string_view user_text, std::uint64_t max_tokens, float temperature,
                              bool retry);

struct LocalChatAnswer {
    std::string text;
    bool cut_off = false;  // stopped at the token limit
};

// Reads the server's answer to a chat request.
base::Result<LocalChatAnswer> read_local_chat_answer(std::uint16_t status, std::string_view body);

// The second cut-off answer without its repeated tail, followed by the note.
std::string document_after_repetition(std::string_view text);

}  // namespace quorvale::pipeline
