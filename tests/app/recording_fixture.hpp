#pragma once

// An AppCore that records for real from fake audio sources: the mixed source, the encoder thread and the
// AAC writer are the program's own; the microphone and the system audio are FakeAudioSources the test
// feeds, and the clock stands still unless the test moves it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core_fixture.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "fakes/fake_audio_source.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "support/signal.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {

class FixedClock final : public app::Clock {
public:
    base::LocalDateTime now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(base::LocalDateTime time) {
        std::lock_guard lock(mutex_);
        now_ = time;
    }

private:
    std::mutex mutex_;
    // 2025-03-01 09:00 local.
    base::LocalDateTime now_{std::chrono::local_days{std::chrono::year{2025} / 3 / 1}.time_since_epoch() +
                             std::chrono::hours{9}};
};

// A fake source that hands over `buffers` buffers of tone as soon as it starts.
class PrefilledSource final : public audio::AudioSource {
public:
    PrefilledSource(std::unique_ptr<FakeAudioSource> inner, std::size_t buffers)
        : inner_(std::move(inner)), buffers_(buffers) {}
    audio::SourceRate sample_rate() const override { return inner_->sample_rate(); }
    base::Status start(audio::SampleSender sink) override {
        auto started = inner_->start(std::move(sink));
        for (std::size_t i = 0; started && i < buffers_; ++i) {
            (void)inner_->control()->push(sine(440, 0.5, 48000, 480));
        }
        return started;
    }
    void stop() override { inner_->stop(); }
    audio::Capture capture() const override { return inner_->capture(); }

private:
    std::unique_ptr<FakeAudioSource> inner_;
    std::size_t buffers_;
};

// The sources a core opens, one FakeAudioSource per open, each reachable through its control.
class FakeSources {
public:
    // Buffers of tone each source hands over as it starts.
    std::size_t prefill = 0;

    std::unique_ptr<audio::AudioSource> open() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        --waiting_;
        auto source = std::make_unique<FakeAudioSource>(48000);
        controls_.push_back(source->control());
        return std::make_unique<PrefilledSource>(std::move(source), prefill);
    }

    std::shared_ptr<FakeSourceControl> latest() const {
        std::lock_guard lock(mutex_);
        return controls_.empty() ? nullptr : controls_.back();
    }
    std::size_t opened() const {
        std::lock_guard lock(mutex_);
        return controls_.size();
    }

    // While held, an open waits; wait_for_open returns once one waits.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void wait_for_open() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<FakeSourceControl>> controls_;
    bool held_ = false;
    int waiting_ = 0;
};

// Public throughout, so that the steps of table tests can reach it.
class RecordingFixture : public CoreFixture {
public:
    using CoreFixture::dir;
    using CoreFixture::root;
    using CoreFixture::shell;

    // The core over fake sources; without `with_system_audio` the loopback cannot be opened.
    std::shared_ptr<app::AppCore> make_recording_core(const std::function<void(app::AppCoreParts&)>& change =
                                                          [](app::AppCoreParts&) {}) {
        auto built = parts(jobs);
        built.providers = std::make_shared<ScriptedProviders>(
            [](const std::string&) { return base::Result<std::string>("# Summary\n"); });
        built.clock = clock;
        built.mic_factory = [this]() -> base::Result<std::unique_ptr<audio::AudioSource>> {
            if (mic_error) {
                return base::fail(*mic_error);
            }
            return mics.open();
        };
        built.loopback_factory =
            [this]() -> std::expected<std::unique_ptr<audio::AudioSource>, audio::CaptureError> {
            if (!with_system_audio) {
                return std::unexpected(audio::CaptureError::unavailable("no output device"));
            }
            return system.open();
        };
        built.encoder_factory = audio::encoder::aac_writer_open;
        change(built);
        auto made = app::app_core_arc(std::move(built));
        shell->states().manage(made);
        return made;
    }

    // A quarter of a second of tone into the latest microphone.
    void speak() {
        auto control = mics.latest();
        ASSERT_TRUE(control);
        push_all(*control, sine(440, 0.5, 48000, 12000), 480, [&] { return !control->has_sink(); });
    }

    // The page events so far, without the level meter's, as "name" or "name:code" for errors.
    std::vector<std::string> events() const {
        std::vector<std::string> names;
        const auto all = shell->events();
        for (std::size_t i = seen_; i < all.size(); ++i) {
            const auto& each = all[i];
            if (each.event == "recording-level") {
                continue;
            }
            if (each.event == "app-error") {
                names.push_back(each.event + ":" + error_code(each.payload));
            } else {
                names.push_back(each.event);
            }
        }
        return names;
    }
    // How many "app-error" events with the code were sent, the ones left out of events() included.
    std::size_t errors_sent(std::string_view code) const {
        std::size_t count = 0;
        for (const auto& each : shell->events_named("app-error")) {
            count += error_code(each.payload) == code ? 1 : 0;
        }
        return count;
    }

    // Leaves the events so far out of events().
    void clear_events() { seen_ = shell->events().size(); }

    // Waits up to ten seconds for the condition.
    static bool eventually(const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(10));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static std::string error_code(const std::string& payload) {
        return nlohmann::json::parse(payload).value("code", "");
    }
    static std::string error_message(const std::string& payload) {
        return nlohmann::json::parse(payload).value("message", "");
    }

    std::filesystem::path inbox() const { return root() / "Inbox"; }

    std::shared_ptr<HeldJobSpawner> held_jobs = std::make_shared<HeldJobSpawner>();
    std::shared_ptr<app::JobSpawner> jobs = held_jobs;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    FakeSources mics;
    FakeSources system;
    bool with_system_audio = false;
    std::optional<base::AppError> mic_error;
    std::size_t seen_ = 0;
};

}  // namespace quorvale::testing
