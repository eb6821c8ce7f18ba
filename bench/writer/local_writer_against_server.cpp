// Prints, side by side: our local writer turning a transcript into a document (the server started on the
// generated model, its port learned from its announcement, the chat request, the server stopped) against a
// direct chat request with the same body to the same llama-server, already running on the same model. The
// direct requests run with several thread counts, beside the count the writer chooses for this machine.
// Usage: local_writer_bench [runs, default 5]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_programs.hpp"
#include "pipeline/writers/local_chat.hpp"
#include "pipeline/writers/local_writer.hpp"
#include "pipeline/writers/writer_key_file.hpp"
#include "pipeline/writers/writer_prompt.hpp"
#include "support/llama_models.hpp"
#include "support/service_answers.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace quorvale;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;

constexpr std::uint32_t context = 4096;
constexpr float temperature = 0.3F;
constexpr const char* instructions = "Summarise the meeting as notes with decisions and actions.";
constexpr const char* transcript =
    "Ana: the review moves to next week. Ben: then the release waits for it. Ana: agreed, I take the notes.";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One llama-server on the model with the writer's own arguments and the given thread count.
struct DirectServer {
    std::unique_ptr<pipeline::ServerHandle> handle;
    std::string key;
    std::string base;
    double start_seconds = 0;
};

std::optional<DirectServer> start_direct(const fs::path& server, const fs::path& model, std::uint32_t threads,
                                         net::HttpTransport& transport) {
    const fs::path folder = model.parent_path();
    auto key = pipeline::make_writer_key();
    auto key_file = key ? pipeline::WriterKeyFile::create(folder, *key) : std::unexpected(key.error());
    if (!key_file) {
        return std::nullopt;
    }
    const Clock::time_point start = Clock::now();
    auto handle = pipeline::ProcessServerSpawner().spawn(
        server, pipeline::local_server_arguments(model, key_file->path(), context, threads));
    if (!handle) {
        return std::nullopt;
    }
    while ((*handle)->is_running() && seconds_since(start) < 120) {
        if (const auto port = (*handle)->port()) {
            net::HttpRequest health;
            health.url = "http://127.0.0.1:" + std::to_string(*port) + "/health";
            health.timeout = 2s;
            const auto answer = transport.send(health);
            if (answer && answer->status == 200) {
                return DirectServer{std::move(*handle), *key, "http://127.0.0.1:" + std::to_string(*port),
                                    seconds_since(start)};
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Seconds for the chat requests the writer makes: the first, and the second with penalties when the first
// was cut off at the token limit; negative when one failed.
double time_exchange(const DirectServer& server, net::HttpTransport& transport, const std::string& user_text,
                     int& requests) {
    const Clock::time_point start = Clock::now();
    for (const bool retry : {false, true}) {
        net::HttpRequest request;
        request.method = net::HttpMethod::Post;
        request.url = server.base + "/v1/chat/completions";
        request.headers = {{"Authorization", "Bearer " + server.key}, {"Content-Type", "application/json"}};
        request.body =
            pipeline::local_chat_body(user_text, pipeline::local_max_tokens(transcript), temperature, retry)
                .value();
        request.timeout = 600s;
        const auto answer = transport.send(request);
        if (!answer) {
            return -1;
        }
        const auto read = pipeline::read_local_chat_answer(answer->status, answer->body);
        if (!read) {
            return -1;
        }
        ++requests;
        if (!read->cut_off) {
            break;
        }
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    // Each figure shows as it is measured: a slow thread count can take minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::optional<fs::path> server = testing::llama_server();
    testing::TempDir folder;
    const fs::path model = folder / "models" / "writer" / "writer.gguf";
    fs::create_directories(model.parent_path());
    if (!server || !testing::make_writer_test_model(model)) {
        std::fprintf(stderr, "this build has no llama-server, or the test model could not be made\n");
        return 1;
    }
    const auto transport = testing::direct_transport();
    const std::uint32_t chosen = pipeline::local_server_threads(std::thread::hardware_concurrency());
    const std::string user_text = pipeline::escape_transcript(instructions, transcript);

    std::printf(
        "llama-server on a generated model, %d runs each, medians; %u hardware threads, "
        "the writer chooses %u\n",
        runs, std::thread::hardware_concurrency(), chosen);

    std::vector<double> documents;
    for (int run = 0; run < runs; ++run) {
        pipeline::LocalWriter writer({*server, model, model.parent_path(), 120s, 600s, context, temperature,
                                      transport, std::make_shared<pipeline::ProcessServerSpawner>()});
        const Clock::time_point start = Clock::now();
        auto document = writer.transform(instructions, transcript);
        if (!document) {
            std::fprintf(stderr, "the writer failed: %s\n", document.error().text_form().c_str());
            return 1;
        }
        documents.push_back(seconds_since(start));
    }
    std::printf("  our writer, per document (start, load, chat, stop; -t %u): %8.3f s\n", chosen,
                median(documents));

    // The brief run under ctest measures only the count the writer chooses: the others take minutes on a
    // loaded machine and are what a full run compares.
    std::vector<std::uint32_t> counts{chosen};
    if (std::getenv("QUORVALE_BENCH_SMOKE") == nullptr) {
        counts.insert(counts.end(), {1, 2, 4, std::max(1U, std::thread::hardware_concurrency())});
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (const std::uint32_t threads : counts) {
        auto direct = start_direct(*server, model, threads, *transport);
        if (!direct) {
            std::fprintf(stderr, "llama-server did not start with -t %u\n", threads);
            return 1;
        }
        std::vector<double> exchanges;
        int requests = 0;
        for (int run = 0; run < runs; ++run) {
            const double seconds = time_exchange(*direct, *transport, user_text, requests);
            if (seconds < 0) {
                break;
            }
            exchanges.push_back(seconds);
        }
        if (exchanges.empty()) {
            std::printf("  direct requests to the running server, -t %2u:        no answer within 10 min\n",
                        threads);
            continue;
        }
        std::printf(
            "  direct requests to the running server, -t %2u:        %8.3f s  (%.1f requests a document; "
            "its start %.3f s)%s\n",
            threads, median(exchanges), static_cast<double>(requests) / runs, direct->start_seconds,
            threads == chosen ? "  <- chosen" : "");
    }
    return 0;
}
