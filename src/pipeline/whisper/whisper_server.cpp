/*
 * Runs the helper's side of the conversation on two threads. The reader thread decodes frames and
 * queues the requests, while the thread that called serve takes them in order, runs each on the
 * engine and writes its answer. A cancel skips the queue and sets the shared flag at once, since
 * the engine thread may be deep in a transcription. When the input ends or cannot be decoded, the
 * reader sets the flag and closes the queue, and serve returns after going through what was still
 * queued.
 */
#include "pipeline/whisper/whisper_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/fd_io.hpp"
#include "pipeline/whisper/whisper_protocol.hpp"

namespace quorvale::pipeline::engine {
namespace {

constexpr std::int64_t samples_per_hundredth = 160;  // 16 kHz

// Requests from the reader thread to the engine thread. Lock order: only its own mutex.
class RequestQueue {
public:
    void push(Request request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        changed_.notify_one();
    }
    // Requests already queued stay there and are still handed out by pop. The reader calls this
    // once, as its last act, and pushes nothing afterwards.
    void close(bool broken) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        broken_ = broken;
        changed_.notify_one();
    }
    // The next request; none once the queue is closed and empty.
    std::optional<Request> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !requests_.empty(); });
        // The wait is over and nothing is queued, so the queue must be closed.
        if (requests_.empty()) {
            return std::nullopt;
        }
        Request request = std::move(requests_.front());
        requests_.pop_front();
        return request;
    }
    bool broken() {
        std::lock_guard lock(mutex_);
        return broken_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request> requests_;
    bool closed_ = false;
    bool broken_ = false;
};

// Nothing here clears the flag again, so a cancel also holds for later transcriptions.
void cancel(std::atomic<bool>& cancelled) {
    cancelled = true;
    cancelled.notify_all();
}

void read_requests(int input, RequestQueue& queue, std::atomic<bool>& cancelled) {
    for (;;) {
        auto frame = read_frame(input, largest_request);
        if (!frame || !*frame) {
            // The program is gone: nobody waits for what runs.
            cancel(cancelled);
            // A clean end between frames counts as finished; a cut-off or oversized frame, or a
            // read error, counts as broken.
            queue.close(!frame.has_value());
            return;
        }
        std::optional<Request> request = decode_request(**frame);
        if (!request) {
            cancel(cancelled);
            queue.close(true);
            return;
        }
        if (std::holds_alternative<Cancel>(*request)) {
            cancel(cancelled);
        } else {
            queue.push(std::move(*request));
        }
    }
}

// The engine's objects of one helper: a speech context with its states, or a voice-activity context.
class Engine {
public:
    explicit Engine(WhisperApi& api) : api_(api) {}

    Answer answer(LoadModel& request) {
        context_ = api_.init_from_file_no_state(request.path, request.params);
        return Loaded{context_ != nullptr};
    }
    Answer answer(MakeState&) {
        if (!context_) {
            return StateMade{};
        }
        std::unique_ptr<WhisperState> state = context_->init_state();
        if (!state) {
            return StateMade{};
        }
        // Ids count up from 0 and a freed one is not given out again, so a request naming a freed
        // state finds nothing instead of a newer state.
        const std::int32_t id = next_state_++;
        states_.emplace(id, std::move(state));
        return StateMade{id};
    }
    Answer answer(FreeState& request) {
        // An unknown id erases nothing and is still answered with Done.
        states_.erase(request.state);
        return Done{};
    }
    Answer answer(ComputeMel& request) {
        WhisperState* state = find(request.state);
        return Code{state ? state->pcm_to_mel(request.samples, request.threads) : -1};
    }
    Answer answer(DetectLanguage& request) {
        WhisperState* state = find(request.state);
        LanguageFound found;
        // The engine fills a vector of the size the program asked for. Without a state it goes
        // back as zeros, with code -1.
        found.probabilities.assign(request.probability_count, 0.0F);
        found.code =
            state ? state->lang_auto_detect(request.offset_ms, request.threads, found.probabilities) : -1;
        return found;
    }
    Answer answer(Transcribe& request) {
        WhisperState* state = find(request.state);
        Transcribed done;
        if (!state) {
            done.code = -1;
            return done;
        }
        done.code = state->full(request.params, request.samples);
        if (done.code != 0) {
            return done;
        }
        // A negative count is taken as none; cast to size_t for reserve, it would become enormous.
        const int count = std::max(state->segment_count(), 0);
        done.segments.reserve(static_cast<std::size_t>(count));
        for (int segment = 0; segment < count; ++segment) {
            done.segments.push_back(
                Segment{state->segment_text(segment),
                        clamp_to_samples(state->segment_times(segment), request.samples.size())});
        }
        return done;
    }
    Answer answer(LoadVad& request) {
        vad_ = api_.vad_init_from_file(request.path, request.params);
        return Loaded{vad_ != nullptr};
    }
    Answer answer(FindSpeech& request) {
        // No segments at all means detection failed, which differs from an empty list, where it
        // ran and found no speech.
        if (!vad_) {
            return SpeechFound{};
        }
        return SpeechFound{vad_->segments_from_samples(request.params, request.samples)};
    }
    // serve never gets here, because the reader keeps each Cancel out of the queue; std::visit
    // needs an overload for every alternative.
    Answer answer(Cancel&) { return Done{}; }

private:
    WhisperState* find(std::int32_t id) {
        const auto found = states_.find(id);
        return found == states_.end() ? nullptr : found->second.get();
    }

    WhisperApi& api_;
    // Declared before states_, so on destruction the states go before the engine lets go of the
    // context that made them.
    std::shared_ptr<WhisperContext> context_;
    std::map<std::int32_t, std::unique_ptr<WhisperState>> states_;
    std::int32_t next_state_ = 0;
    std::unique_ptr<WhisperVad> vad_;
};

}  // namespace

SegmentTimes clamp_to_samples(SegmentTimes times, std::size_t sample_count) {
    const std::int64_t end = static_cast<std::int64_t>(sample_count) / samples_per_hundredth;
    // t1 comes first because it is the upper bound for t0, which keeps t0 <= t1. With 16,000
    // samples the end is 16,000 / 160 = 100, so times of 120 and 130 both become 100, and 90 and
    // 130 become 90 and 100.
    times.t1 = std::clamp<std::int64_t>(times.t1, 0, end);
    times.t0 = std::clamp<std::int64_t>(times.t0, 0, times.t1);
    return times;
}

HelperExit serve(WhisperApi& api, int input, int output, std::atomic<bool>& cancelled) {
    RequestQueue queue;
    // Started after the queue is made and joined before it goes, since the thread uses it by
    // reference.
    std::jthread reader([&] { read_requests(input, queue, cancelled); });
    Engine engine(api);
    bool answering = true;
    while (std::optional<Request> request = queue.pop()) {
        const Answer answer = std::visit([&](auto& message) { return engine.answer(message); }, *request);
        // Once the program stops reading, the rest is only drained until it closes our input.
        if (answering && base::write_all(output, encode(answer))) {
            answering = false;
        }
    }
    // The loop ends only once the reader has closed the queue, so this wait is short.
    reader.join();
    return queue.broken() ? HelperExit::broken_request : HelperExit::finished;
}

}  // namespace quorvale::pipeline::engine
