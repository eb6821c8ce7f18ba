// Prints, side by side: a no-op command's round trip through the command door (answered on the spot, and
// run as a task with its body on the blocking pool) against handing a no-op to a thread and waiting for
// it; and the same command through the loopback test host over HTTP against a bare loopback HTTP server
// that answers at once. Calls per second, the median and the 99th percentile of the latency, and the ratio
// of ours to the reference pair by pair with its quartiles.
// Usage: command_door_bench [calls a round, default 20000; over HTTP an eighth] [rounds, default 9]
//        [only the rows whose name holds this text]

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_programs.hpp"
#include "door_no_ops.hpp"
#include "support/door_harness.hpp"
#include "support/loopback_shell.hpp"

namespace {

using namespace quorvale;
using bench::Clock;
using bench::median;
using bench::Nothing;
using bench::quantile;

struct Figures {
    double calls_per_second = 0;
    double median_us = 0;
    double p99_us = 0;
};

// Runs `call` `count` times one after another; each call returns when its answer is there.
Figures measure(int count, const std::function<bool()>& call) {
    std::vector<double> latencies;
    latencies.reserve(count);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto before = Clock::now();
        if (!call()) {
            std::fputs("a call failed\n", stderr);
            std::exit(1);
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    const double total = bench::seconds_since(start);
    std::ranges::sort(latencies);
    return {count / total, latencies[latencies.size() / 2],
            latencies[static_cast<std::size_t>(latencies.size() * 0.99)]};
}

// Each figure the median of the rounds'.
Figures median_of(const std::vector<Figures>& rounds) {
    std::vector<double> rates;
    std::vector<double> medians;
    std::vector<double> tails;
    for (const Figures& round : rounds) {
        rates.push_back(round.calls_per_second);
        medians.push_back(round.median_us);
        tails.push_back(round.p99_us);
    }
    return {median(rates), median(medians), median(tails)};
}

// Rounds of one of our ways beside its reference, the two run one after the other with the order turned
// round every other round, so that a drift of the machine's load falls on both alike. On a loaded machine
// single rounds vary by more than the difference measured: the ratio is judged round by round, as the
// median of the rounds' ratios and its quartiles.
struct Pairs {
    std::vector<Figures> ours;
    std::vector<Figures> reference;

    Pairs(int rounds, const std::function<Figures()>& run_ours,
          const std::function<Figures()>& run_reference) {
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                reference.push_back(run_reference());
                ours.push_back(run_ours());
            } else {
                ours.push_back(run_ours());
                reference.push_back(run_reference());
            }
        }
    }

    void print(const char* what, const char* reference_name) const {
        std::vector<double> rates;
        std::vector<double> medians;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            rates.push_back(ours[i].calls_per_second / reference[i].calls_per_second);
            medians.push_back(ours[i].median_us / reference[i].median_us);
        }
        const Figures mine = median_of(ours);
        const Figures theirs = median_of(reference);
        std::printf(
            "%s\n  ours %8.0f calls/s median %6.1f p99 %7.1f us\n  %-28s %8.0f calls/s median %6.1f "
            "p99 %7.1f us\n  pair by pair: %.2fx the throughput (quartiles %.2f to %.2f), %.2fx the "
            "median latency\n",
            what, mine.calls_per_second, mine.median_us, mine.p99_us, reference_name, theirs.calls_per_second,
            theirs.median_us, theirs.p99_us, median(rates), quantile(rates, 0.25), quantile(rates, 0.75),
            median(medians));
    }
};

// An answer the page would take as a success: a JSON object whose "ok" is true, wherever it stands among
// the delivery's other members. Both sides of the HTTP comparison read their answers this way.
bool answered_ok(const httplib::Result& answer) {
    if (!answer || answer->status != 200) {
        return false;
    }
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object()) {
        return false;
    }
    const auto ok = body.find("ok");
    return ok != body.end() && ok->is_boolean() && ok->get<bool>();
}

// A no-op handed to another thread, waited for with a future: the least a task with an answer costs.
Figures thread_hand_off(int count) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::jthread worker([&] { io.run(); });
    auto figures = measure(count, [&] {
        std::promise<void> done;
        asio::post(io, [&] { done.set_value(); });
        done.get_future().wait();
        return true;
    });
    work.reset();
    return figures;
}

Figures through_door(int count, testing::DoorHarness& harness, const char* command, const char* arguments) {
    return measure(count, [&] { return harness.call(command, arguments).ok; });
}

// The loopback test host with the door behind it; one HTTP client posting one call at a time.
Figures through_loopback_host(int count, ipc::CommandDoor& door, const char* command, const char* arguments) {
    platform::ShellConfig config;
    config.invoke = [&door](const platform::ShellHandle& app, const platform::CommandCall& call) {
        ipc::answer_shell_call(door, app, call);
    };
    auto host = std::make_shared<testing::LoopbackShell>(std::move(config));
    host->states().manage(std::make_shared<Nothing>());
    if (!host->listen()) {
        std::fputs("the loopback host cannot listen\n", stderr);
        std::exit(1);
    }
    std::jthread loop([host] { host->run_loop(); });
    const std::string origin = "127.0.0.1:" + std::to_string(host->port());
    httplib::Client client("127.0.0.1", host->port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers{{"Host", origin}, {"Origin", "http://" + origin}};
    const std::string path = "/__quorvale/invoke?token=" + host->token();
    const std::string body =
        std::string(R"({"window":"main","command":")") + command + R"(","args":)" + arguments + "}";
    auto figures = measure(count, [&] {
        auto answer = client.Post(path, headers, body, "application/json");
        if (answered_ok(answer)) {
            return true;
        }
        std::fprintf(stderr, "the host answered %d %s\n", answer ? answer->status : -1,
                     answer ? answer->body.c_str() : "nothing");
        return false;
    });
    host->exit(0);
    return figures;
}

// A bare loopback HTTP server that answers every POST at once.
Figures bare_http(int count) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Post("/call", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok":true,"answer":null})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    auto figures = measure(count, [&] {
        auto answer =
            client.Post("/call", R"({"window":"main","command":"x","args":{}})", "application/json");
        return answered_ok(answer);
    });
    server.stop();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string only = argc > 3 ? argv[3] : "";
    auto shell = std::make_shared<testing::FakeShell>();
    shell->states().manage(std::make_shared<Nothing>());
    ipc::CommandRuntime runtime;
    ipc::CommandDoor door(runtime);
    bench::install_no_ops(door);
    testing::DoorHarness harness(door, shell);

    const int http_count = std::max(100, count / 8);
    std::printf(
        "%d calls a round in the door, %d over HTTP, one at a time; %d rounds of ours and the "
        "reference alternately\n",
        count, http_count, rounds);
    const auto wanted = [&](const char* what) {
        return only.empty() || std::string(what).find(only) != std::string::npos;
    };
    const auto compare = [&](const char* what, const std::function<Figures()>& ours,
                             const char* reference_name, const std::function<Figures()>& reference) {
        if (wanted(what)) {
            Pairs(rounds, ours, reference).print(what, reference_name);
        }
    };
    const auto hand_off = [&] { return thread_hand_off(count); };
    const auto bare = [&] { return bare_http(http_count); };
    // Each command answered on the spot and with its body on the blocking pool, through the door alone and
    // over the loopback host's HTTP.
    const struct {
        const char* what;
        bool over_http;
        const char* command;
        const char* arguments;
    } rows[] = {
        {"door, answered on the spot", false, "snip_ready", R"({"id":1})"},
        {"door, body on the blocking pool", false, "reveal_project", R"({"name":"x"})"},
        {"loopback host over HTTP, on the spot", true, "snip_ready", R"({"id":1})"},
        {"loopback host over HTTP, on the pool", true, "reveal_project", R"({"name":"x"})"},
    };
    for (const auto& row : rows) {
        if (row.over_http) {
            compare(
                row.what,
                [&] { return through_loopback_host(http_count, door, row.command, row.arguments); },
                "a bare loopback HTTP server", bare);
        } else {
            compare(
                row.what, [&] { return through_door(count, harness, row.command, row.arguments); },
                "a no-op handed to a thread", hand_off);
        }
    }
    return 0;
}
