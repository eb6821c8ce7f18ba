#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::testing {

// A finished recording's pipeline state as its file holds it. The kind is followed by spaces up to
// `kind_width` characters, so that states of different kinds can have one length.
std::string pipeline_state_json(std::string_view kind, std::size_t kind_width = 0);

// Puts `text` in `file`, or removes the file when there is none. With `same_length_later` the text must keep
// the file's length (a fatal test failure otherwise), and the modification time moves a second on, so that
// only the time tells the change.
void rewrite_state_file(const std::filesystem::path& file, const std::optional<std::string>& text,
                        bool same_length_later);

}  // namespace quorvale::testing
