#include "pipeline/whisper/whisper_process.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/fd_io.hpp"
#include "base/io_error_description.hpp"
#include "pipeline/whisper/whisper_helper.hpp"
#include "pipeline/whisper/whisper_protocol.hpp"
#include "platform/child_process.hpp"
#include "storage/languages.hpp"

namespace quorvale::pipeline {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint64_t working_room = std::uint64_t{2} << 30;
// After a cancel the helper has this long to answer before it is killed.
constexpr auto cancel_grace = 3s;
// A helper whose answers have ended gets this long to exit by itself, so its own exit status is seen.
constexpr auto exit_grace = 2s;
constexpr auto poll_step = 100ms;
constexpr double engine_sample_rate = 16000;
constexpr std::size_t longest_log_line = 2000;
// A helper that keeps complaining is not allowed to flood the log.
constexpr int most_log_lines = 500;

std::string stop_reason(const platform::ExitStatus& status) {
    using engine::HelperExit;
    if (status.code == static_cast<int>(HelperExit::out_of_memory)) {
        return "the local speech engine ran out of memory";
    }
    if (status.code == static_cast<int>(HelperExit::unsupported_processor)) {
        return "this processor lacks the AVX2, FMA and F16C instructions that the local speech engine needs";
    }
    if (status.signal) {
        return fmt::format("the local speech engine stopped unexpectedly (signal {})", *status.signal);
    }
    return fmt::format("the local speech engine stopped unexpectedly (exit code {})",
                       status.code.value_or(-1));
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    return ready != 0;  // an error is left to the read that follows
}

// One running helper and the pipes to it.
class HelperSession {
public:
    static std::shared_ptr<HelperSession> start(const std::filesystem::path& helper, std::uint64_t limit,
                                                HelperWaits waits, std::shared_ptr<base::Redactor> log) {
        platform::ChildOptions options;
        options.program = helper;
        options.arguments = {std::string(engine::address_space_option), std::to_string(limit),
                             std::string(engine::parent_option), std::to_string(::getpid())};
        options.input = platform::ChildStdio::pipe;
        options.output = platform::ChildStdio::pipe;
        options.error = platform::ChildStdio::pipe;
        auto child = platform::ChildProcess::spawn(options);
        if (!child) {
            write_log(*log,
                      fmt::format("could not start {}: {}", helper.string(),
                                  base::io_error_kind_description(base::io_error_kind_of(child.error()))));
            return nullptr;
        }
        try {
            return std::make_shared<HelperSession>(std::move(*child), waits, std::move(log));
        } catch (const std::system_error&) {
            return nullptr;  // no thread for its log: the child is stopped with the session's parts
        }
    }

    // The members are made in their order: the log reader takes the child's error stream before the child
    // moves in.
    HelperSession(platform::ChildProcess child, HelperWaits waits, std::shared_ptr<base::Redactor> log)
        : waits_(waits),
          log_(std::move(log)),
          log_reader_(copy_log, child.take_error(), log_),
          child_(std::move(child)),
          from_helper_(child_.take_output()),
          to_helper_(child_.take_input()) {}

    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;
    ~HelperSession() {
        // Closing its input ends the helper; the child's drop then stops and reaps it before the log
        // reader, which ends with the helper's error stream, is joined.
        to_helper_.reset();
        child_.kill();
        (void)child_.wait();  // killed: its exit status tells nothing
    }

    // The answer to one request, or nothing when the helper can no longer answer (see failure()).
    std::optional<engine::Answer> call(const engine::Request& request) {
        return call_frame(engine::encode(request), {}, samples_of(request));
    }

    // The same for a request already encoded, its frame in two parts, which carries this many samples.
    std::optional<engine::Answer> call_frame(std::string_view head, std::string_view tail,
                                             std::size_t samples) {
        std::lock_guard calling(call_mutex_);
        if (failure()) {
            return std::nullopt;
        }
        {
            std::lock_guard writing(write_mutex_);
            if (base::write_all(to_helper_.get(), head) ||
                (!tail.empty() && base::write_all(to_helper_.get(), tail))) {
                stopped();
                return std::nullopt;
            }
        }
        const auto limit = answer_limit(samples);
        const Clock::time_point answer_deadline = Clock::now() + limit;
        bool timed_out = false;
        while (!wait_readable(from_helper_.get(), poll_step)) {
            const auto now = Clock::now();
            const auto deadline = cancel_deadline_.load();
            if (deadline != Clock::time_point::max() && now >= deadline) {
                child_.kill();
            }
            if (!timed_out && now >= answer_deadline) {
                timed_out = true;
                // Its pipes end with it, and the read below sees that.
                broke(fmt::format("the local speech engine did not answer within {} s",
                                  std::chrono::ceil<std::chrono::seconds>(limit).count()));
            }
        }
        auto frame = engine::read_frame(from_helper_.get(), engine::largest_answer);
        if (!frame || !*frame) {
            stopped();
            return std::nullopt;
        }
        std::optional<engine::Answer> answer = engine::decode_answer(**frame);
        if (!answer) {
            broke("the local speech engine gave an answer that could not be read");
        }
        return answer;
    }

    void cancel() {
        if (cancelled_.exchange(true)) {
            return;
        }
        cancel_deadline_ = Clock::now() + cancel_grace;
        std::lock_guard writing(write_mutex_);
        // A helper that cannot read it is killed after the grace.
        (void)base::write_all(to_helper_.get(), engine::encode(engine::Cancel{}));
    }

    std::optional<std::string> failure() const {
        if (cancelled_) {
            return std::string("cancelled");
        }
        std::lock_guard lock(failure_mutex_);
        return failure_;
    }

    // A call whose answer is not the kind its request asks for: the helper is not to be trusted further.
    void broke(std::string reason) {
        child_.kill();
        set_failure(std::move(reason));
    }

private:
    static std::size_t samples_of(const engine::Request& request) {
        return std::visit(
            [](const auto& message) -> std::size_t {
                if constexpr (requires { message.samples; }) {
                    return message.samples.size();
                } else {
                    return 0;
                }
            },
            request);
    }

    // How long the helper may take over a request: the floor, and more for each second of audio it holds.
    Clock::duration answer_limit(std::size_t samples) const {
        const double audio_seconds = static_cast<double>(samples) / engine_sample_rate;
        return waits_.floor + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(waits_.per_audio_second) * audio_seconds);
    }

    static void write_log(base::Redactor& log, std::string_view line) {
        log.redact(fmt::format("whisper: {}", line));
    }

    static void copy_log(platform::UniqueFd fd, const std::shared_ptr<base::Redactor>& log) {
        int lines = 0;
        base::read_lines(fd.get(), longest_log_line, [&](std::string_view line) {
            if (++lines <= most_log_lines) {
                write_log(*log, line);
            } else if (lines == most_log_lines + 1) {
                write_log(*log, "(further lines of this engine left out)");
            }
        });
    }

    // The helper's answers ended: it has exited or is about to, and its status tells why.
    void stopped() {
        const Clock::time_point give_up = Clock::now() + exit_grace;
        std::optional<platform::ExitStatus> status;
        while (!status) {
            auto exited = child_.try_wait();
            if (!exited) {
                break;
            }
            status = *exited;
            if (!status) {
                if (Clock::now() >= give_up) {
                    child_.kill();
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        set_failure(status ? stop_reason(*status)
                           : std::string("the local speech engine stopped unexpectedly"));
    }

    void set_failure(std::string reason) {
        if (!cancelled_) {
            write_log(*log_, reason);
        }
        std::lock_guard lock(failure_mutex_);
        if (!failure_) {
            failure_ = std::move(reason);
        }
    }

    // Lock order: call_mutex_, then write_mutex_, then failure_mutex_; cancel() takes write_mutex_ alone.
    std::mutex call_mutex_;
    std::mutex write_mutex_;
    mutable std::mutex failure_mutex_;
    std::optional<std::string> failure_;
    std::atomic<bool> cancelled_{false};
    std::atomic<Clock::time_point> cancel_deadline_{Clock::time_point::max()};
    HelperWaits waits_;
    std::shared_ptr<base::Redactor> log_;
    // Destroyed last: joined once the helper is gone and its error stream has ended.
    std::jthread log_reader_;
    platform::ChildProcess child_;
    platform::UniqueFd from_helper_;
    platform::UniqueFd to_helper_;
};

// The answer of the kind the request asks for; anything else breaks the session.
template <typename T>
std::optional<T> checked_answer(HelperSession& session, std::optional<engine::Answer> answer) {
    if (!answer) {
        return std::nullopt;
    }
    if (T* wanted = std::get_if<T>(&*answer)) {
        return std::move(*wanted);
    }
    session.broke("the local speech engine gave an answer of the wrong kind");
    return std::nullopt;
}
template <typename T>
std::optional<T> answer_of(HelperSession& session, const engine::Request& request) {
    return checked_answer<T>(session, session.call(request));
}

constexpr int failed = -1;

class ProcessState final : public WhisperState {
public:
    ProcessState(std::shared_ptr<HelperSession> session, std::int32_t id)
        : session_(std::move(session)), id_(id) {}
    // A helper that does not answer has ended or is killed, which frees the state too; a destructor has no
    // one to tell.
    ~ProcessState() override { (void)answer_of<engine::Done>(*session_, engine::FreeState{id_}); }
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    int pcm_to_mel(std::span<const float> samples, int threads) override {
        const auto answer = answer_of<engine::Code>(
            *session_, engine::ComputeMel{id_, threads, std::vector<float>(samples.begin(), samples.end())});
        return answer ? answer->code : failed;
    }

    int lang_auto_detect(int offset_ms, int threads, std::span<float> probabilities) override {
        const auto answer = answer_of<engine::LanguageFound>(
            *session_, engine::DetectLanguage{id_, offset_ms, threads,
                                              static_cast<std::uint32_t>(probabilities.size())});
        if (!answer) {
            return failed;
        }
        std::copy_n(answer->probabilities.begin(),
                    std::min(answer->probabilities.size(), probabilities.size()), probabilities.begin());
        return answer->code;
    }

    int full(const WhisperDecodeParams& params, std::span<const float> samples) override {
        segments_.clear();
        const std::string head = engine::transcribe_frame_head(id_, params, samples.size());
        const std::string_view tail(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
        auto answer =
            checked_answer<engine::Transcribed>(*session_, session_->call_frame(head, tail, samples.size()));
        if (!answer) {
            return failed;
        }
        segments_ = std::move(answer->segments);
        return answer->code;
    }

    int segment_count() override { return static_cast<int>(segments_.size()); }

    std::optional<std::string> segment_text(int segment) override {
        if (segment < 0 || static_cast<std::size_t>(segment) >= segments_.size()) {
            return std::nullopt;
        }
        return segments_[static_cast<std::size_t>(segment)].text;
    }

    SegmentTimes segment_times(int segment) override {
        if (segment < 0 || static_cast<std::size_t>(segment) >= segments_.size()) {
            return {};
        }
        return segments_[static_cast<std::size_t>(segment)].times;
    }

private:
    std::shared_ptr<HelperSession> session_;
    std::int32_t id_;
    std::vector<engine::Segment> segments_;
};

class ProcessContext final : public WhisperContext {
public:
    explicit ProcessContext(std::shared_ptr<HelperSession> session) : session_(std::move(session)) {}

    std::unique_ptr<WhisperState> init_state() override {
        const auto made = answer_of<engine::StateMade>(*session_, engine::MakeState{});
        if (!made || made->state < 0) {
            return nullptr;
        }
        return std::make_unique<ProcessState>(session_, made->state);
    }

    void cancel() override { session_->cancel(); }
    std::optional<std::string> failure() const override { return session_->failure(); }

private:
    std::shared_ptr<HelperSession> session_;
};

class ProcessVad final : public WhisperVad {
public:
    explicit ProcessVad(std::shared_ptr<HelperSession> session) : session_(std::move(session)) {}

    std::optional<std::vector<VadSegment>> segments_from_samples(const WhisperVadParams& params,
                                                                 std::span<const float> samples) override {
        auto found = answer_of<engine::SpeechFound>(
            *session_, engine::FindSpeech{params, std::vector<float>(samples.begin(), samples.end())});
        if (!found) {
            return std::nullopt;
        }
        return std::move(found->segments);
    }

private:
    std::shared_ptr<HelperSession> session_;
};

std::uint64_t file_size_or_zero(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A helper that has loaded the model, or nothing when it could not.
std::shared_ptr<HelperSession> loaded_helper(const std::filesystem::path& helper, HelperWaits waits,
                                             const std::shared_ptr<base::Redactor>& log,
                                             const std::string& path, const engine::Request& load) {
    auto session =
        HelperSession::start(helper, helper_address_space_limit(file_size_or_zero(path)), waits, log);
    if (!session) {
        return nullptr;
    }
    const auto loaded = answer_of<engine::Loaded>(*session, load);
    if (!loaded || !loaded->ok) {
        return nullptr;
    }
    return session;
}

}  // namespace

std::uint64_t helper_address_space_limit(std::uint64_t model_bytes) {
    return working_room + 2 * model_bytes;
}

ProcessWhisperApi::ProcessWhisperApi(std::filesystem::path helper, std::shared_ptr<base::Redactor> log,
                                     HelperWaits waits)
    : helper_(std::move(helper)), log_(std::move(log)), waits_(waits) {}

std::shared_ptr<WhisperContext> ProcessWhisperApi::init_from_file_no_state(
    const std::string& path, const WhisperContextParams& params) {
    auto session = loaded_helper(helper_, waits_, log_, path, engine::LoadModel{path, params});
    if (!session) {
        return nullptr;
    }
    return std::make_shared<ProcessContext>(std::move(session));
}

std::unique_ptr<WhisperVad> ProcessWhisperApi::vad_init_from_file(const std::string& path,
                                                                  const WhisperVadContextParams& params) {
    auto session = loaded_helper(helper_, waits_, log_, path, engine::LoadVad{path, params});
    if (!session) {
        return nullptr;
    }
    return std::make_unique<ProcessVad>(std::move(session));
}

int ProcessWhisperApi::lang_max_id() {
    return static_cast<int>(storage::LANGUAGES.size()) - 1;
}

std::optional<std::string> ProcessWhisperApi::lang_str(int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= storage::LANGUAGES.size()) {
        return std::nullopt;
    }
    return std::string(storage::LANGUAGES[static_cast<std::size_t>(id)].code);
}

}  // namespace quorvale::pipeline
