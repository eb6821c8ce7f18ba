// The local writer over the real llama-server of this build and a tiny model generated for the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "pipeline/writers/local_writer.hpp"
#include "support/llama_models.hpp"
#include "support/service_answers.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::pipeline {
namespace {

using namespace std::chrono_literals;
using Kind = base::AppError::Kind;
namespace fs = std::filesystem;

// The processes of this test program's own that run the server: the writer's children.
std::vector<int> server_children() {
    std::vector<int> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Processes are the entries of /proc whose names are all digits; others, such as "self",
        // would make std::stoi throw.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process can end between the listing and this read. The line is then empty, no brackets
        // are found and the entry is skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the name may hold spaces, so read after its closing bracket.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // The state is read only to step over it to the parent's id.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        // In "51 (llama-server) S 40" the brackets are at 3 and 16, so 12 characters are compared.
        // A child that has ended but has not been reaped is still listed with its name and parent,
        // so an empty result means that the server was also waited for.
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "llama-server") {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// The real spawner, noting what the server's handle said while the run used it.
class WatchedSpawner final : public ServerSpawner {
public:
    base::Result<std::unique_ptr<ServerHandle>> spawn(const fs::path& executable,
                                                      const std::vector<std::string>& arguments) override {
        // One thread: a 64-wide model gains nothing from a second, and on a loaded machine two threads
        // wait on each other at every step (4,096 tokens took ten minutes beside busy loops).
        std::vector<std::string> one_thread = arguments;
        const auto threads = std::find(one_thread.begin(), one_thread.end(), "-t");
        // Nothing is changed when "-t" is absent or has no value after it. The edit is made in a
        // copy, since the caller's list is const.
        if (threads != one_thread.end() && std::next(threads) != one_thread.end()) {
            *std::next(threads) = "1";
        }
        // A failed start is passed on as it is, so the writer sees the real error.
        auto handle = real_.spawn(executable, one_thread);
        if (!handle) {
            return handle;
        }
        // The wrapper keeps a reference to this spawner, which therefore has to outlive the
        // handle; the fixture's shared pointer sees to that.
        return std::make_unique<Watched>(std::move(*handle), *this);
    }

    // Both are filled the first time a port is seen and not cleared afterwards, so they describe
    // the first run that got that far. They have no lock and are meant to be read after the run.
    std::optional<std::uint16_t> announced_port;
    std::vector<int> children_while_announced;

private:
    class Watched final : public ServerHandle {
    public:
        Watched(std::unique_ptr<ServerHandle> inner, WatchedSpawner& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        bool is_running() override { return inner_->is_running(); }
        // The first port seen is the moment when the server is known to be up, so the children are
        // counted here. Later calls just pass the port on.
        std::optional<std::uint16_t> port() override {
            const auto port = inner_->port();
            if (port && !owner_.announced_port) {
                owner_.announced_port = port;
                owner_.children_while_announced = server_children();
            }
            return port;
        }

    private:
        std::unique_ptr<ServerHandle> inner_;
        WatchedSpawner& owner_;
    };

    ProcessServerSpawner real_;
};

// Builds a small real model for each test. When SetUp skips or fails an assertion, the test body
// does not run, so run() can use the server's path without checking it again.
class LocalWriterServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::llama_server()) {
            GTEST_SKIP() << "this build has no llama-server (its llama.cpp tree was not fetched)";
        }
        fs::create_directories(model_dir());
        ASSERT_TRUE(testing::make_writer_test_model(model_path()));
    }

    fs::path model_dir() const { return folder_ / "models" / "writer"; }
    fs::path model_path() const { return model_dir() / "writer.gguf"; }

    // Each call makes a new writer, but they share spawner_ and so its notes. Both limits are
    // scaled, because a real model loads and writes here.
    base::Result<std::string> run(const std::string& transcript) {
        LocalWriter writer({*testing::llama_server(), model_path(), model_dir(), testing::scaled(30s),
                            testing::scaled(150s), 4096, 0.3f, testing::direct_transport(), spawner_});
        return writer.transform("Summarise the meeting.", transcript);
    }

    testing::TempDir folder_;
    std::shared_ptr<WatchedSpawner> spawner_ = std::make_shared<WatchedSpawner>();
};

TEST_F(LocalWriterServer, TheServersChatAnswerBecomesTheDocumentAndTheServerStops) {
    auto document = run("We agreed to ship the review next week. Ana takes the notes.");
    ASSERT_TRUE(document.has_value()) << document.error().text_form();
    // A generated model writes garbage, but it writes.
    EXPECT_FALSE(document->empty());
    // Without a port noted, the document could not have come from a server started by this
    // spawner.
    ASSERT_TRUE(spawner_->announced_port.has_value());
    EXPECT_EQ(spawner_->children_while_announced.size(), 1U);
    // By now the writer is destroyed, and its server must have ended and been reaped.
    EXPECT_TRUE(server_children().empty());
    for (const fs::directory_entry& entry : fs::directory_iterator(model_dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".writer-key-")) << entry.path();
    }
}

TEST_F(LocalWriterServer, ADamagedModelGivesTheWritersErrorAndLeavesNoServer) {
    std::ifstream in(model_path(), std::ios::binary);
    // The whole model is kept in memory because each case overwrites the file. The extra brackets
    // around the first iterator stop the line from being parsed as a function declaration.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 generator(7);
    std::string noise(20'000, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(generator());
    }
    // The damage reaches different depths: no content, the 24-byte GGUF header alone, cuts further
    // in, and noise with or without the right first four bytes.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", whole.substr(0, 24)},
        {"cut in its tensors", whole.substr(0, whole.size() / 2)},
        {"cut in its vocabulary", whole.substr(0, 2'000)},
        {"noise", noise},
        {"GGUF then noise", "GGUF" + noise},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::write_file(model_path(), each.bytes);
        auto document = run("hello there");
        ASSERT_FALSE(document.has_value());
        // The same error is expected for each case, so the server has to exit by itself; one that
        // kept running would end in the load limit's message instead.
        EXPECT_EQ(document.error(),
                  base::AppError(Kind::WriterFailed, "the engine stopped while loading the model"));
        EXPECT_EQ(document.error().message(),
                  "Writing on this computer failed: the engine stopped while loading the model");
        EXPECT_TRUE(server_children().empty());
    }
}

}  // namespace
}  // namespace quorvale::pipeline
