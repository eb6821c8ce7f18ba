/*
 * Produces a document by running a model server on the loopback address for the length of one
 * call. The transform method puts a fresh key on disk, spawns the server with the path of that key
 * file, waits until the health check passes and then posts the chat request with the same key as
 * bearer token. That order matters: the server gets the key only through the file, so the file
 * must exist before the spawn and stay until the server is ready. Failures come back as error
 * results, and the local handles clean up on the way out.
 */
#include "pipeline/writers/local_writer.hpp"

#include <fmt/format.h>

#include <thread>

#include "base/failure.hpp"
#include "pipeline/writers/writer_key_file.hpp"
#include "pipeline/writers/writer_prompt.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = base::AppError::Kind;

constexpr auto port_poll_interval = 100ms;
constexpr auto health_retry_interval = 200ms;
// Limit for a single health request, separate from the load timeout, so that one unanswered
// request does not use up the whole wait.
constexpr auto health_timeout = 2s;

std::unexpected<base::AppError> writer_failed(std::string text) {
    return base::fail(Kind::WriterFailed, std::move(text));
}

std::unexpected<base::AppError> stopped_while_loading() {
    return writer_failed("the engine stopped while loading the model");
}

// Rounds down: 90.5 s gives 90, and a duration below one second gives 0.
template <typename Duration>
long long whole_seconds(Duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

base::Result<std::string> LocalWriter::transform(const std::string& instructions,
                                                 const std::string& transcript) {
    // With the error code overload a file system error does not throw; it ends as a missing model,
    // as does a path that names a folder.
    std::error_code error;
    if (!std::filesystem::is_regular_file(config_.model_path, error)) {
        return base::fail(Kind::WriterModelMissing);
    }
    const auto key = make_writer_key();
    if (!key.has_value()) {
        return base::fail(key.error());
    }
    // The key file goes when the server is ready, and on every way out before that.
    auto key_file = WriterKeyFile::create(config_.model_dir, *key);
    if (!key_file.has_value()) {
        return base::fail(key_file.error());
    }
    // Only the path of the key file is passed on, so the key itself is not among the process
    // arguments. hardware_concurrency may return 0 when the count is unknown, and that 0 reaches
    // local_server_threads. Being declared after key_file, the server handle is destroyed before
    // it.
    auto server = config_.spawner->spawn(
        config_.server_path,
        local_server_arguments(config_.model_path, key_file->path(), config_.context,
                               local_server_threads(std::thread::hardware_concurrency())));
    if (!server.has_value()) {
        return base::fail(server.error());
    }
    // From here on the server is stopped when `server` goes, on success and on failure alike.
    if (const auto ready = wait_until_ready(**server); !ready.has_value()) {
        return base::fail(ready.error());
    }
    key_file->remove();
    // The process may have exited since it answered the health check, so it is looked at once more
    // before the transcript is sent.
    if (!(*server)->is_running()) {
        return stopped_while_loading();
    }

    // The dereference relies on wait_until_ready, which succeeds only after port() has given a
    // value.
    const std::string base = fmt::format("http://127.0.0.1:{}", *(*server)->port());
    const std::string user_text = escape_transcript(instructions, transcript);
    const std::uint64_t max_tokens = local_max_tokens(transcript);
    auto first = chat(base, *key, user_text, max_tokens, false);
    if (!first.has_value()) {
        return base::fail(first.error());
    }
    if (!first->cut_off) {
        return std::move(first->text);
    }
    // Cut off: once more with penalties against repetition, which is what usually runs into the limit.
    auto second = chat(base, *key, user_text, max_tokens, true);
    if (!second.has_value()) {
        return base::fail(second.error());
    }
    if (!second->cut_off) {
        return std::move(second->text);
    }
    // Both answers were cut off: the text of the second is used and the first is dropped.
    return document_after_repetition(second->text);
}

// Each round looks at the process first, so an exit is reported at once and not as a timeout. The
// deadline is tested only at the start of a round, so the wait can exceed load_timeout by about
// one health request and one pause, roughly 2.2 s.
base::Status LocalWriter::wait_until_ready(ServerHandle& server) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (!server.is_running()) {
            return stopped_while_loading();
        }
        if (Clock::now() - start >= config_.load_timeout) {
            return writer_failed(
                fmt::format("the model did not load within {} s", whole_seconds(config_.load_timeout)));
        }
        const std::optional<std::uint16_t> port = server.port();
        if (!port) {
            std::this_thread::sleep_for(port_poll_interval);
            continue;
        }
        net::HttpRequest request;
        request.method = net::HttpMethod::Get;
        request.url = fmt::format("http://127.0.0.1:{}/health", *port);
        request.timeout = health_timeout;
        const auto answer = config_.transport->send(request);
        // A transport error or another status just means not ready yet; the loop tries again until
        // the deadline.
        if (answer.has_value() && answer->status == 200) {
            return {};
        }
        std::this_thread::sleep_for(health_retry_interval);
    }
}

base::Result<LocalChatAnswer> LocalWriter::chat(const std::string& base, const std::string& key,
                                                const std::string& user_text, std::uint64_t max_tokens,
                                                bool retry) {
    const auto body = local_chat_body(user_text, max_tokens, config_.temperature, retry);
    if (!body.has_value()) {
        return transform_failed("Transform failed: request");
    }
    net::HttpRequest request;
    request.method = net::HttpMethod::Post;
    request.url = base + "/v1/chat/completions";
    request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    request.body = *body;
    request.timeout = config_.request_timeout;
    const auto answer = config_.transport->send(request);
    if (!answer.has_value()) {
        if (answer.error().kind == net::TransportError::Kind::Timeout) {
            // Whole minutes, rounded down twice: a limit of 150 s is reported as 2 min.
            return writer_failed(
                fmt::format("no answer within {} min", whole_seconds(config_.request_timeout) / 60));
        }
        return writer_failed("the engine stopped answering");
    }
    // The HTTP status is not judged here; it goes to the reader together with the body.
    return read_local_chat_answer(answer->status, answer->body);
}

}  // namespace quorvale::pipeline
