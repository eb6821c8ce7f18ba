/*
 * Removes secrets from text in two steps: known values by exact match, then whatever has the shape
 * of a key token by a single forward scan. redact_message runs both, while Redactor runs just the
 * second and hands the finished line to its sink with the mutex held.
 */
#include "base/redaction.hpp"

#include <unistd.h>

#include "base/fd_io.hpp"

namespace quorvale::base {
namespace {

constexpr std::string_view key_prefix = "sk-";
constexpr std::size_t min_token_run = 8;

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The value must not be empty: find would match at the same position again and the loop would
// never advance. redact_with skips empty secrets for this reason.
std::string replace_all(std::string text, std::string_view value) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, from)) {
        out.append(text, from, at - from);
        out.append(redacted_text);
        from = at + value.size();
    }
    // A match moves from past a non-empty value, so 0 here means that nothing was found and the
    // text can go back as it came.
    if (from == 0) {
        return text;
    }
    out.append(text, from);
    return out;
}

template <typename Secrets>
std::string redact_with(std::string_view text, const Secrets& secrets) {
    std::string result(text);
    for (const auto& secret : secrets) {
        if (!std::string_view(secret).empty()) {
            result = replace_all(std::move(result), secret);
        }
    }
    // Key tokens come last so that the known values are still whole when searched for: one with a
    // character outside the token set would be cut at that point and no longer match.
    return redact_key_tokens(result);
}

}  // namespace

std::string redact_key_tokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (true) {
        const std::size_t at = rest.find(key_prefix);
        if (at == std::string_view::npos) {
            out.append(rest);
            return out;
        }
        std::size_t run_end = at + key_prefix.size();
        while (run_end < rest.size() && is_token_char(rest[run_end])) {
            ++run_end;
        }
        // The count leaves out the prefix: "sk-12345678" has 8 characters after it and is
        // replaced, "sk-1234567" has 7 and stays.
        if (run_end - (at + key_prefix.size()) >= min_token_run) {
            out.append(rest.substr(0, at));
            out.append(redacted_text);
            rest.remove_prefix(run_end);
        } else {
            // A shorter run may still hold another prefix: look again right after this one.
            out.append(rest.substr(0, at + key_prefix.size()));
            rest.remove_prefix(at + key_prefix.size());
        }
    }
}

std::string redact_message(std::string_view text, std::span<const std::string> secrets) {
    return redact_with(text, secrets);
}

std::string redact_message(std::string_view text, std::initializer_list<std::string_view> secrets) {
    return redact_with(text, secrets);
}

void StderrLogSink::write(std::string_view bytes) {
    (void)write_all(STDERR_FILENO, bytes);  // a log that cannot be written is dropped
}

Redactor::Redactor(std::unique_ptr<LogSink> sink) : sink_(std::move(sink)) {}

std::shared_ptr<Redactor> Redactor::on_stderr() {
    return std::make_shared<Redactor>(std::make_unique<StderrLogSink>());
}

void Redactor::redact(std::string_view message) {
    const std::lock_guard lock(mutex_);
    std::string line = redact_key_tokens(message);
    line.push_back('\n');
    // Without a sink the line is dropped.
    if (sink_) {
        try {
            sink_->write(line);
        } catch (...) {
            // A failing sink must never take the caller down with it.
        }
    }
}

}  // namespace quorvale::base
