// A real recording through a private PulseAudio daemon: a 440 Hz tone plays into the sink behind the
// virtual microphone and a 660 Hz tone into the default sink, whose monitor the loopback records. The
// whole capture path runs as in the program (both device streams, the mixer, the encoder writing
// "audio.m4a.partial" with its journal, the level meter encoding its events) for a few minutes.
// Each interval it prints every thread's CPU time as a share of one core and its wake-ups a second (from
// /proc/self/task/*), and the resident memory.
//
//   recording_path_bench [minutes, default 3] [seconds per sample, default 60]
//
// Goals: the whole path under 1 % of one core; resident memory flat after the first minute.
//
// The heap in use is what the allocator counts as handed out, which includes the freed blocks that each
// thread's cache keeps for its next allocations of their size; these fill over the first minutes. Run with
// GLIBC_TUNABLES=glibc.malloc.tcache_count=0 to see the floor of the program's own allocations alone.

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "audio/capture_session.hpp"
#include "audio/encoder/aac_m4a_writer.hpp"
#include "audio/level_meter.hpp"
#include "audio/loopback_source.hpp"
#include "audio/mic_source.hpp"
#include "audio/mixed_source.hpp"
#include "audio/mixer.hpp"
#include "json/json.hpp"
#include "platform/linux/pulse_audio_devices.hpp"
#include "records/records.hpp"
#include "support/pulse_daemon.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace quorvale;
using namespace std::chrono_literals;
using testing::PulseDaemon;

// libpulse's name for the thread of a threaded main loop.
constexpr std::string_view kPulseLoopName = "threaded-ml";

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string thread_name(pid_t tid) {
    std::string name = read_text("/proc/self/task/" + std::to_string(tid) + "/comm");
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

std::set<pid_t> threads() {
    std::set<pid_t> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        tids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return tids;
}

// Names the threads that appeared since `before`: libpulse's main loops `<label> pulse`, threads left
// unnamed `unnamed_label`. Threads that already have a name of ours keep it.
void label_new_threads(const std::set<pid_t>& before, const std::string& label,
                       const std::string& unnamed_label) {
    static const std::string unnamed = thread_name(::getpid());
    for (pid_t tid : threads()) {
        if (before.contains(tid)) {
            continue;
        }
        const std::string name = thread_name(tid);
        std::string given;
        if (name.starts_with(kPulseLoopName)) {
            given = label + " pulse";
        } else if (name == unnamed) {
            given = unnamed_label;
        } else {
            continue;
        }
        std::ofstream("/proc/self/task/" + std::to_string(tid) + "/comm") << given.substr(0, 15);
    }
}

// Starts the source it wraps and names the threads the start made.
class LabelledSource final : public audio::AudioSource {
public:
    LabelledSource(std::unique_ptr<audio::AudioSource> inner, std::string label)
        : inner_(std::move(inner)), label_(std::move(label)) {}
    audio::SourceRate sample_rate() const override { return inner_->sample_rate(); }
    base::Status start(audio::SampleSender sink) override {
        const auto before = threads();
        auto started = inner_->start(std::move(sink));
        label_new_threads(before, label_, label_ == "mixed" ? "mixer" : label_ + " capture");
        return started;
    }
    void stop() override { inner_->stop(); }
    audio::Capture capture() const override { return inner_->capture(); }

private:
    std::unique_ptr<audio::AudioSource> inner_;
    std::string label_;
};

struct ThreadTimes {
    std::string name;
    std::uint64_t cpu_ns = 0;
    std::uint64_t wakeups = 0;  // voluntary context switches
};

std::map<pid_t, ThreadTimes> thread_times() {
    std::map<pid_t, ThreadTimes> times;
    for (pid_t tid : threads()) {
        const std::string base = "/proc/self/task/" + std::to_string(tid);
        ThreadTimes entry;
        entry.name = thread_name(tid);
        // utime and stime of stat are in clock ticks; schedstat gives the same time in nanoseconds.
        std::istringstream schedstat(read_text(base + "/schedstat"));
        schedstat >> entry.cpu_ns;
        std::istringstream status(read_text(base + "/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                entry.wakeups = std::stoull(line.substr(line.find(':') + 1));
            }
        }
        times[tid] = entry;
    }
    return times;
}

std::uint64_t process_cpu_ns(pid_t pid) {
    // Fields 14 and 15 of stat: user and system time in clock ticks.
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    std::uint64_t user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stoull(field);
        } else if (i == 15) {
            system = std::stoull(field);
        }
    }
    return (user + system) * 1'000'000'000ULL / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
}

std::uint64_t resident_kib() {
    std::istringstream status(read_text("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

// The bytes the allocator has handed out and not yet taken back: what the heap holds, without the noise of
// pages the allocator keeps.
std::uint64_t heap_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool is_pulse_client(const std::string& name) {
    return name.ends_with(" pulse") || name.starts_with(kPulseLoopName);
}

struct Totals {
    double ours = 0.0;
    double pulse = 0.0;
};

// Prints each thread's share of one core and wake-ups a second between two readings.
Totals print_interval(const std::map<pid_t, ThreadTimes>& from, const std::map<pid_t, ThreadTimes>& to,
                      double seconds, const std::string& main_name) {
    Totals totals;
    for (const auto& [tid, now] : to) {
        const auto earlier = from.find(tid);
        const ThreadTimes start = earlier != from.end() ? earlier->second : ThreadTimes{};
        const double cpu = 100.0 * static_cast<double>(now.cpu_ns - start.cpu_ns) * 1e-9 / seconds;
        const double wakeups = static_cast<double>(now.wakeups - start.wakeups) / seconds;
        const bool bench = now.name == main_name;
        std::printf("    %-15s %7.3f %% %8.1f wake-ups/s%s\n", now.name.c_str(), cpu, wakeups,
                    bench ? "  (the bench's own sampling, left out)" : "");
        if (bench) {
            continue;
        }
        (is_pulse_client(now.name) ? totals.pulse : totals.ours) += cpu;
    }
    return totals;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int sample_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    if (minutes <= 0.0 || sample_seconds <= 0) {
        std::fprintf(stderr, "usage: recording_path_bench [minutes] [seconds per sample]\n");
        return 2;
    }
    auto daemon = PulseDaemon::start();
    if (!daemon) {
        std::fprintf(stderr, "%s\n", daemon.error().c_str());
        return 1;
    }
    for (const auto& [sink, frequency] :
         {std::pair{PulseDaemon::kMicFeed, "440"}, {PulseDaemon::kSpeakers, "660"}}) {
        if (auto loaded = (*daemon)->pactl({"load-module", "module-sine", std::string("sink=") + sink,
                                            std::string("frequency=") + frequency});
            !loaded) {
            std::fprintf(stderr, "cannot play a tone into %s: %s\n", sink, loaded.error().c_str());
            return 1;
        }
    }

    auto devices = platform::linux_audio::make_pulse_audio_library();
    auto mic = audio::open_default_input(*devices);
    auto system = audio::default_output_config(*devices);
    if (!mic || !system) {
        std::fprintf(stderr, "the private daemon's devices did not open\n");
        return 1;
    }
    auto mixed = audio::mixed_source_new(std::make_unique<LabelledSource>(std::move(*mic), "mic"),
                                         std::make_unique<LabelledSource>(std::move(*system), "system"),
                                         audio::kMaxSystemLead, audio::kMicWait);
    const auto peaks = mixed->peaks();
    const auto system_captured = mixed->system_captured();

    testing::TempDir folder;
    audio::RecordingSlot slot;
    const auto before_capture = threads();
    if (auto begun = audio::begin_capture(slot, folder.path(), "Bench", records::RecordingType::meeting,
                                          std::make_unique<LabelledSource>(std::move(mixed), "mixed"),
                                          audio::encoder::aac_writer_open);
        !begun) {
        std::fprintf(stderr, "the recording did not start: %s\n", std::string(begun.error().text()).c_str());
        return 1;
    }
    label_new_threads(before_capture, "encoder", "encoder");

    // The level meter as the program runs it, its events encoded as they go to the pages.
    std::atomic<std::uint64_t> readings{0};
    std::atomic<std::uint64_t> event_bytes{0};
    auto [stop_meter, meter_stop] = audio::make_stop_channel();
    std::jthread meter(
        [receiver = std::move(meter_stop), peaks, system_captured, &readings, &event_bytes]() mutable {
            (void)::pthread_setname_np(::pthread_self(), "level meter");
            audio::level_meter_thread(
                std::move(receiver), peaks,
                [&](const audio::LevelReading& reading) {
                    auto text = json::to_compact(records::RecordingLevel{reading.mic, reading.system});
                    readings.fetch_add(1);
                    event_bytes.fetch_add(text ? text->size() : 0);
                },
                system_captured);
        });

    const std::string main_name = thread_name(::getpid());
    const auto total_seconds = std::chrono::duration<double>(minutes * 60.0);
    const auto started = std::chrono::steady_clock::now();
    auto previous = thread_times();
    auto previous_time = started;
    std::uint64_t previous_rss = resident_kib();
    std::uint64_t previous_heap = heap_in_use();
    std::uint64_t first_minute_heap = 0;
    std::uint64_t previous_daemon = process_cpu_ns((*daemon)->pid());
    std::uint64_t previous_readings = 0;
    std::uint64_t first_minute_rss = 0;
    Totals after_first{};
    double after_first_seconds = 0.0;
    std::printf("recording through a private PulseAudio daemon for %.1f min, a sample every %d s\n", minutes,
                sample_seconds);
    for (int sample = 1;; ++sample) {
        const auto due = std::min(
            started + std::chrono::seconds(sample_seconds) * sample,
            started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(total_seconds));
        // The heap's lowest point of the interval, sampled each second: buffers on their way between the
        // threads come and go, what stays is the floor.
        // The first interval's floor is taken once the buffers are under way, not at the start.
        std::uint64_t heap_floor = std::numeric_limits<std::uint64_t>::max();
        for (auto tick = std::chrono::steady_clock::now() + (sample == 1 ? 15s : 1s); tick < due;
             tick += 1s) {
            std::this_thread::sleep_until(tick);
            heap_floor = std::min(heap_floor, heap_in_use());
        }
        std::this_thread::sleep_until(due);
        const auto now_time = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now_time - previous_time).count();
        const double elapsed = std::chrono::duration<double>(now_time - started).count();
        auto now = thread_times();
        const std::uint64_t rss = resident_kib();
        const std::uint64_t heap = std::min(heap_floor, heap_in_use());
        const std::uint64_t daemon_cpu = process_cpu_ns((*daemon)->pid());
        const std::uint64_t level_events = readings.load();
        std::printf("  %.0f s to %.0f s:\n", elapsed - seconds, elapsed);
        const Totals totals = print_interval(previous, now, seconds, main_name);
        std::printf(
            "    capture path %.3f %% of one core (ours %.3f %%, PulseAudio client %.3f %%); the daemon "
            "%.3f %%\n",
            totals.ours + totals.pulse, totals.ours, totals.pulse,
            100.0 * static_cast<double>(daemon_cpu - previous_daemon) * 1e-9 / seconds);
        std::printf(
            "    resident %llu KiB (%+lld KiB), heap in use at least %.1f KiB (%+.1f KiB); %.2f level events "
            "a "
            "second\n",
            static_cast<unsigned long long>(rss),
            static_cast<long long>(rss) - static_cast<long long>(previous_rss),
            static_cast<double>(heap) / 1024.0,
            (static_cast<double>(heap) - static_cast<double>(previous_heap)) / 1024.0,
            static_cast<double>(level_events - previous_readings) / seconds);
        if (elapsed > 60.5) {
            after_first.ours += totals.ours * seconds;
            after_first.pulse += totals.pulse * seconds;
            after_first_seconds += seconds;
        } else {
            first_minute_rss = rss;
            first_minute_heap = heap;
        }
        previous = std::move(now);
        previous_time = now_time;
        previous_rss = rss;
        previous_heap = heap;
        previous_daemon = daemon_cpu;
        previous_readings = level_events;
        // A last interval of under a second says nothing.
        if (now_time - started + 1s >= total_seconds) {
            break;
        }
    }
    const std::uint64_t final_rss = resident_kib();
    stop_meter.reset();
    meter.join();
    auto ended = audio::end_capture(slot);
    if (!ended) {
        std::fprintf(stderr, "the recording did not end: %s\n", std::string(ended.error().text()).c_str());
        return 1;
    }
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("summary:\n");
    if (after_first_seconds > 0.0) {
        const double ours = after_first.ours / after_first_seconds;
        const double pulse = after_first.pulse / after_first_seconds;
        std::printf(
            "  after the first minute: capture path %.3f %% of one core (target under 1 %%): ours %.3f %%, "
            "PulseAudio client %.3f %%\n",
            ours + pulse, ours, pulse);
        const double later_minutes = after_first_seconds / 60.0;
        std::printf(
            "  after the first minute, a minute: resident memory %+.1f KiB, heap floor %+.2f KiB "
            "(target 0, flat)\n",
            (static_cast<double>(final_rss) - static_cast<double>(first_minute_rss)) / later_minutes,
            (static_cast<double>(previous_heap) - static_cast<double>(first_minute_heap)) / 1024.0 /
                later_minutes);
    }
    std::printf(
        "  %s: %llu bytes for %.1f s; %llu level events, %.2f a second, %.1f bytes each\n",
        ended->filename().c_str(), static_cast<unsigned long long>(std::filesystem::file_size(*ended)),
        recorded, static_cast<unsigned long long>(readings.load()),
        static_cast<double>(readings.load()) / recorded,
        readings.load() > 0 ? static_cast<double>(event_bytes.load()) / static_cast<double>(readings.load())
                            : 0.0);
    return 0;
}
