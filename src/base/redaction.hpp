#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace quorvale::base {

inline constexpr std::string_view redacted_text = "[redacted]";

// Replaces every provider secret key token ("sk-" and 8 or more of [A-Za-z0-9_-]) with "[redacted]".
std::string redact_key_tokens(std::string_view text);

// Replaces each non-empty secret wherever it occurs, in the order given, then every key token.
std::string redact_message(std::string_view text, std::span<const std::string> secrets);
std::string redact_message(std::string_view text, std::initializer_list<std::string_view> secrets);

// Where log lines go.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Writes one piece in one go; failures are the sink's own business.
    virtual void write(std::string_view bytes) = 0;
};

// The process's standard error stream.
class StderrLogSink final : public LogSink {
public:
    void write(std::string_view bytes) override;
};

// The log: every line passes the key-token filter and lines from different threads never interleave.
class Redactor {
public:
    explicit Redactor(std::unique_ptr<LogSink> sink);

    // A log on standard error.
    static std::shared_ptr<Redactor> on_stderr();

    // Writes the message, key tokens replaced, and "\n" as one line. Stored key values are not known
    // here: callers that hold them pass the message through redact_message first.
    void redact(std::string_view message);

private:
    std::mutex mutex_;
    std::unique_ptr<LogSink> sink_;
};

}  // namespace quorvale::base
