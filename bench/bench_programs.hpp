#pragma once

// What the benchmarks share: timing our code and another program on the same input, and printing both.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"
#include "smoke_run.hpp"

namespace quorvale::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes the bytes as the whole file; a benchmark whose input cannot be written stops there.
inline void write_text(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "could not write %s\n", path.c_str());
        std::exit(1);
    }
}

inline std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (std::filesystem::exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Wall time of a child process run to its end; negative when it could not run or failed.
inline double time_program(const std::filesystem::path& program, std::vector<std::string> arguments) {
    platform::ChildOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    const auto start = Clock::now();
    auto child = platform::ChildProcess::spawn(options);
    if (!child) {
        return -1;
    }
    auto status = child->wait();
    const double elapsed = seconds_since(start);
    return status && status->success() ? elapsed : -1;
}

inline void row(const char* what, double ours, const char* other_name, double other) {
    if (other < 0) {
        std::printf("%-34s ours %8.2f s   %-28s unavailable\n", what, ours, other_name);
        return;
    }
    std::printf("%-34s ours %8.2f s   %-28s %8.2f s   (ours takes %.2fx its time)\n", what, ours, other_name,
                other, ours / other);
}

// Wall and processor time (user and system) of one piece of work.
struct Cost {
    double wall = -1;
    double cpu = -1;
};

inline double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Our own work in this process, every thread counted.
inline Cost cost_of(const std::function<void()>& work) {
    const double cpu = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    work();
    return {seconds_since(start), cpu_seconds(RUSAGE_SELF) - cpu};
}

// Another program run to its end; both figures negative when it could not run or failed.
inline Cost program_cost(const std::filesystem::path& program, std::vector<std::string> arguments) {
    const double cpu = cpu_seconds(RUSAGE_CHILDREN);
    const double wall = time_program(program, std::move(arguments));
    if (wall < 0) {
        return {};
    }
    return {wall, cpu_seconds(RUSAGE_CHILDREN) - cpu};
}

// The value at `fraction` of the way through the values in order: 0.5 the median (the upper of the two
// middle ones of an even count), 0.25 the lower quartile; 0 for no values.
inline double quantile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

inline double median(std::vector<double> values) {
    return quantile(std::move(values), 0.5);
}

inline Cost median_cost(std::vector<Cost> costs) {
    if (costs.empty()) {
        return {};
    }
    const auto middle = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    };
    std::vector<double> walls;
    std::vector<double> cpus;
    for (const Cost& cost : costs) {
        walls.push_back(cost.wall);
        cpus.push_back(cost.cpu);
    }
    return {middle(walls), middle(cpus)};
}

// Runs the two one after the other, `runs` times, so that both see the same load; the medians of each.
inline std::pair<Cost, Cost> paired(int runs, const std::function<Cost()>& ours,
                                    const std::function<Cost()>& theirs) {
    std::vector<Cost> our_costs;
    std::vector<Cost> their_costs;
    for (int run = 0; run < runs; ++run) {
        our_costs.push_back(ours());
        const Cost other = theirs();
        if (other.wall < 0) {
            return {median_cost(our_costs), Cost{}};
        }
        their_costs.push_back(other);
    }
    return {median_cost(our_costs), median_cost(their_costs)};
}

// The lower quartile, median and upper quartile of some figures.
struct Spread {
    double low = 0;
    double middle = 0;
    double high = 0;
};

inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        const double place = share * static_cast<double>(values.size() - 1);
        const std::size_t below = static_cast<std::size_t>(place);
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (place - static_cast<double>(below));
    };
    return {at(0.25), at(0.5), at(0.75)};
}

// Every pair of runs, for a figure that swings from run to run: the order within a pair alternates, so that
// neither side always runs on what the other left behind.
struct PairedRuns {
    std::vector<Cost> ours;
    std::vector<Cost> theirs;  // empty when the other could not run
};

inline PairedRuns paired_runs(int pairs, const std::function<Cost()>& ours, const std::function<Cost()>& theirs) {
    PairedRuns runs;
    for (int pair = 0; pair < pairs; ++pair) {
        Cost other;
        if (pair % 2 == 0) {
            runs.ours.push_back(ours());
            other = theirs();
        } else {
            other = theirs();
            runs.ours.push_back(ours());
        }
        if (other.wall < 0) {
            runs.theirs.clear();
            while (static_cast<int>(runs.ours.size()) < pairs) {
                runs.ours.push_back(ours());
            }
            return runs;
        }
        runs.theirs.push_back(other);
    }
    return runs;
}

// The medians and quartiles of both sides, and of the ratio within each pair.
inline void spread_rows(const char* what, const PairedRuns& runs, const char* other_name) {
    const auto figures = [](const std::vector<Cost>& costs, double Cost::*field) {
        std::vector<double> values;
        for (const Cost& cost : costs) {
            values.push_back(cost.*field);
        }
        return spread_of(values);
    };
    const auto ratios = [&](double Cost::*field) {
        std::vector<double> values;
        for (std::size_t pair = 0; pair < runs.theirs.size(); ++pair) {
            values.push_back(runs.ours[pair].*field / (runs.theirs[pair].*field));
        }
        return spread_of(values);
    };
    const auto print = [](const char* label, const Spread& spread, const char* unit) {
        std::printf("    %-18s %7.3f%s (quartiles %.3f-%.3f)\n", label, spread.middle, unit, spread.low, spread.high);
    };
    std::printf("%s, %zu pairs (median, quartiles):\n", what, runs.ours.size());
    print("ours wall", figures(runs.ours, &Cost::wall), " s");
    print("ours cpu", figures(runs.ours, &Cost::cpu), " s");
    if (runs.theirs.empty()) {
        std::printf("    %s unavailable\n", other_name);
        return;
    }
    std::printf("    against %s:\n", other_name);
    print("its wall", figures(runs.theirs, &Cost::wall), " s");
    print("its cpu", figures(runs.theirs, &Cost::cpu), " s");
    print("ours/its wall", ratios(&Cost::wall), "  ");
    print("ours/its cpu", ratios(&Cost::cpu), "  ");
}

inline void cost_row(const char* what, Cost ours, const char* other_name, Cost other) {
    if (other.wall < 0) {
        std::printf("%-34s ours %7.3f s wall %7.3f s cpu   %-34s unavailable\n", what, ours.wall, ours.cpu,
                    other_name);
        return;
    }
    std::printf(
        "%-34s ours %7.3f s wall %7.3f s cpu   %-34s %7.3f s wall %7.3f s cpu   "
        "(ours/theirs: %.2f wall, %.2f cpu)\n",
        what, ours.wall, ours.cpu, other_name, other.wall, other.cpu, ours.wall / other.wall,
        ours.cpu / other.cpu);
}

}  // namespace quorvale::bench
