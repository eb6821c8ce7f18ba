#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::json {

enum class Layout {
    // No whitespace anywhere: command answers and event payloads.
    compact,
    // Two spaces per level, one member or element per line, no line break at the end: the files.
    indented,
};

// The written text, or why it could not be written.
using Written = std::expected<std::string, std::string>;

inline constexpr std::string_view invalid_path_reason = "path contains invalid UTF-8 characters";

// Writes one JSON value straight into a text buffer. Containers are opened and closed explicitly; inside an
// object every value follows a key(). The first failure is kept and the text is discarded by finish().
class Writer {
public:
    explicit Writer(Layout layout);

    void null();
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    // Shortest text that reads back as the same float; null when not finite.
    void float32(float value);
    void float64(double value);
    // Invalid UTF-8 is written as U+FFFD so that the text stays valid JSON.
    void string(std::string_view text);
    // A path that is not valid UTF-8 cannot be written: the writer fails.
    void path(const std::filesystem::path& path);

    void begin_object();
    void key(std::string_view key);
    void end_object();
    void begin_array();
    void end_array();

    void fail(std::string reason);
    bool failed() const { return failure_.has_value(); }
    Written finish() &&;

private:
    struct Frame {
        bool array = false;
        bool has_items = false;
    };

    void before_value();
    // The comma and, when indented, the line break before an array element or an object key.
    void next_item();
    void line_break(std::size_t depth);
    void close(char bracket);

    Layout layout_;
    std::string out_;
    std::vector<Frame> frames_;
    std::optional<std::string> failure_;
};

// The JSON text of a float as the writer prints it ("0.0", "100.0", "0.0025", "1.5e-7", "1e+13").
std::string float32_text(float value);
std::string float64_text(double value);

// The string as a quoted JSON string.
void append_quoted(std::string& out, std::string_view text);

}  // namespace quorvale::json
