// The model commands through the real door, over a core whose stores download from a loopback HTTPS site.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/models/sha256.hpp"
#include "support/door_harness.hpp"
#include "support/loopback_http_server.hpp"
#include "support/service_answers.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Joins a loopback site, a core whose two stores point at it, and a harness that calls the
// commands by name. A test publishes its files, builds the core with core_with, then calls
// commands and compares their answers, the shell's events and the number of requests the site saw.
class ModelCommandsTest : public testing::CoreFixture {
protected:
    ModelCommandsTest() {
        site_.routes().Get(R"(/models/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the lookup, so a request that ends in 404 counts too; the case with
            // gone.gguf relies on this when it expects one request.
            ++requests_;
            const auto served = served_.find(req.matches[1].str());
            if (served == served_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(served->second, "application/octet-stream");
        });
        EXPECT_TRUE(site_.start());
    }

    // Puts the content on the site and returns the store's entry for it. The digest is taken as
    // given and not computed, so a test can pass a wrong or empty one; the size is that of the
    // content. The map has no lock, so publish before the command that downloads the file is
    // called.
    pipeline::ModelFile published(const std::string& name, const std::string& content,
                                  const std::string& sha256) {
        served_[name] = content;
        return {site_.url("/models/" + name), sha256, name, content.size()};
    }

    // The core with stores of the test's files; `change` adjusts the parts further.
    std::shared_ptr<AppCore> core_with(std::vector<pipeline::ModelFile> whisper,
                                       std::vector<pipeline::ModelFile> writer,
                                       const std::function<void(AppCoreParts&)>& change = {}) {
        auto built = parts(std::make_shared<testing::HeldJobSpawner>());
        // The writer's folder lies inside the whisper folder, and both are under data, so removing
        // data empties both stores.
        built.whisper_models =
            std::make_shared<pipeline::ModelStore>(dir / "data" / "models", std::move(whisper));
        built.writer_models =
            std::make_shared<pipeline::ModelStore>(dir / "data" / "models" / "writer", std::move(writer));
        // The client gets the loopback site's own certificate in its TLS options, since the site
        // is served over HTTPS with a certificate made for the tests.
        built.download_client = net::make_download_client(
            testing::direct_proxy_settings(), net::TlsOptions{testing::loopback_certificate().cert});
        built.whisper_available = true;
        built.writer_server = dir / "llama-server";
        // Runs after the defaults, which make both models available, and before the core is built
        // from the parts, so a case can take away or replace any of them.
        if (change) {
            change(built);
        }
        auto core = app_core_arc(std::move(built));
        // The harness holds only the door and the shell, so the commands reach this core through
        // the shell's states.
        shell->states().manage(core);
        return core;
    }

    // Payloads of the events with this name, parsed from JSON, in the order in which the shell
    // lists them.
    std::vector<json> events(const std::string& name) const {
        std::vector<json> payloads;
        for (const auto& sent : shell->events_named(name)) {
            payloads.push_back(json::parse(sent.payload));
        }
        return payloads;
    }

    testing::LoopbackHttpServer site_{testing::loopback_certificate()};
    std::map<std::string, std::string> served_;
    // Atomic because the site's handler raises it on a server thread while the test resets and
    // reads it on its own.
    std::atomic<int> requests_{0};
    // Declared before the harness, which is built from its door.
    AppCommands commands{2};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(ModelCommandsTest, BothStoresDownloadWithTheirOwnEventsAndAnswerReady) {
    const std::string main = std::string(70'000, 'm');
    const std::string vad = std::string(3'000, 'v');
    const std::string writer = std::string(5'000, 'w');
    auto core = core_with({published("ggml-main.bin", main, pipeline::sha256_hex(main)),
                           published("ggml-vad.bin", vad, pipeline::sha256_hex(vad))},
                          {published("writer.gguf", writer, pipeline::sha256_hex(writer))});
    struct Case {
        const char* status;
        const char* download;
        const char* event;
        std::uint64_t size;
    };
    // The whisper store holds two files and reports them as one size: 70,000 + 3,000 = 73,000. The
    // writer store has a single file of 5,000.
    for (const Case& each : {Case{"whisper_status", "download_whisper_model", "whisper-download", 73'000},
                             Case{"writer_status", "download_writer_model", "writer-download", 5'000}}) {
        SCOPED_TRACE(each.download);
        // Answers are compared as text, so the order of the keys matters as well. Doubled braces
        // are how fmt writes a literal brace.
        const std::string missing =
            fmt::format(R"({{"available":true,"state":"missing","size":{},"received":0}})", each.size);
        EXPECT_EQ(harness.call(each.status).text, missing);

        auto outcome = harness.call(each.download);
        ASSERT_TRUE(outcome.ok) << outcome.text;
        const std::string ready =
            fmt::format(R"({{"available":true,"state":"ready","size":{0},"received":{0}}})", each.size);
        EXPECT_EQ(outcome.text, ready);
        EXPECT_EQ(harness.call(each.status).text, ready);
        // Its last event, sent before the answer, is ready with the whole size.
        const auto sent = events(each.event);
        // Two at least, because the first event must say downloading and the last one ready.
        ASSERT_GE(sent.size(), 2U);
        EXPECT_EQ(sent.front()["state"], "downloading");
        EXPECT_EQ(sent.back(), (json{{"state", "ready"},
                                     {"received", each.size},
                                     {"total", each.size},
                                     {"errorCode", nullptr},
                                     {"errorMessage", nullptr}}));
    }
    // Files keep the order in which they were given to the store, so index 1 is the second whisper
    // file.
    EXPECT_EQ(testing::read_file(core->whisper_models->file_path(1)), vad);
    EXPECT_EQ(testing::read_file(core->writer_models->file_path(0)), writer);
    EXPECT_TRUE(shell->events_named("recording-status").empty());
}

TEST_F(ModelCommandsTest, FailuresAnswerTheirErrorAndSendAFailedEventOnlyWhereADownloadRan) {
    const std::string content = std::string(4'000, 'c');
    struct Case {
        const char* name;
        const char* command;
        std::function<void(AppCoreParts&)> change;
        std::string code;
        std::string message;  // empty: the reason naming the folder
        bool failed_event;
        int requests;
    };
    // The first three cases are refused before a download starts: no event, no request. The
    // missing digest fails with an event but still without a request. The last two reach the site
    // once each and fail afterwards. The wrong digest needs no change to the parts, because the
    // loop below already gives the whisper file one made of 64 letters a.
    const Case cases[] = {
        {"writer without its launcher", "download_writer_model",
         [](AppCoreParts& p) { p.writer_server.reset(); }, "writer_unavailable",
         "This build does not include writing on this computer; choose another writer in Settings", false, 0},
        {"whisper not in the build", "download_whisper_model",
         [](AppCoreParts& p) { p.whisper_available = false; }, "whisper_unavailable",
         "This build does not include local transcription; choose OpenAI in Settings", false, 0},
        {"a download already runs", "download_whisper_model",
         [](AppCoreParts& p) { p.whisper_models->busy = true; }, "model_download_busy",
         "The model is already downloading", false, 0},
        {"no published digest", "download_writer_model",
         [&](AppCoreParts& p) {
             // Same folder, name and content as the default writer file; just the digest is empty,
             // so that alone causes the failure.
             p.writer_models = std::make_shared<pipeline::ModelStore>(
                 p.writer_models->dir, std::vector{published("writer.gguf", content, "")});
         },
         "model_download_failed", "", true, 0},
        {"wrong digest", "download_whisper_model", [](AppCoreParts&) {}, "model_checksum_mismatch",
         "The download was damaged and has been deleted. Try again", true, 1},
        {"not on the site", "download_writer_model",
         [&](AppCoreParts& p) {
             // Built by hand instead of through published, so the site has no such file and
             // answers 404.
             p.writer_models = std::make_shared<pipeline::ModelStore>(
                 p.writer_models->dir,
                 std::vector{pipeline::ModelFile{site_.url("/models/gone.gguf"), std::string(64, 'e'),
                                                 "gone.gguf", 9}});
         },
         "model_download_failed", "The model can't be downloaded right now. Try again later", true, 1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Drops the previous case's core and its files, so that each case starts with nothing
        // downloaded and can manage a core of its own.
        shell->states().clear();
        fs::remove_all(dir / "data");
        requests_ = 0;
        // The shell's event log runs on across the cases, so its length is noted here and only
        // what comes after it is judged below.
        const std::size_t events_before = shell->events().size();
        auto core =
            core_with({published("ggml-main.bin", content, std::string(64, 'a'))},
                      {published("writer.gguf", content, pipeline::sha256_hex(content))}, each.change);
        const bool writer = std::string_view(each.command) == "download_writer_model";
        // Taken from the finished core, because a case may have replaced the store; its folder,
        // path and total size feed the checks below.
        const pipeline::ModelStore& store = writer ? *core->writer_models : *core->whisper_models;

        auto outcome = harness.call(each.command);
        ASSERT_TRUE(outcome.handled);
        ASSERT_FALSE(outcome.ok) << outcome.text;
        const json error = json::parse(outcome.text);
        EXPECT_EQ(error["code"], each.code);
        const std::string message =
            !each.message.empty()
                ? each.message
                : "This build has no published digest for writer.gguf, so it can't be downloaded. Place the "
                  "file in " +
                      store.dir.string() + " to use it";
        EXPECT_EQ(error["message"], message);
        EXPECT_EQ(requests_.load(), each.requests);
        // symlink_status does not follow links, so even a dangling link left at the model's path
        // would fail this check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(store.file_path(0))));

        const std::vector<testing::EmittedEvent> all = shell->events();
        const std::vector<testing::EmittedEvent> sent(all.begin() + static_cast<long>(events_before),
                                                      all.end());
        if (each.failed_event) {
            ASSERT_FALSE(sent.empty());
            const json failed = json::parse(sent.back().payload);
            EXPECT_EQ(sent.back().event, writer ? "writer-download" : "whisper-download");
            EXPECT_EQ(failed["state"], "failed");
            // The total is the store's full size even though the download failed: 4,000 for the
            // wrong digest, 9 for gone.gguf.
            EXPECT_EQ(failed["total"], store.total_size());
            EXPECT_EQ(failed["errorCode"], each.code);
            EXPECT_EQ(failed["errorMessage"], message);
        } else {
            // The streamed text is evaluated only when the check fails, and then the list has a
            // first element.
            EXPECT_TRUE(sent.empty()) << sent.front().event;
        }
        for (const auto& each_sent : sent) {
            EXPECT_NE(each_sent.event, "recording-status");
        }
    }
}

TEST_F(ModelCommandsTest, TheStatusesTellWhatTheBuildCanDownload) {
    const std::string content = std::string(100, 'x');
    // The whisper file has no digest, which alone makes it unavailable although whisper_available
    // is true. The writer file has one, so its answer turns on the launcher removed below.
    core_with({published("ggml-main.bin", content, "")},
              {published("writer.gguf", content, std::string(64, 'b'))},
              [](AppCoreParts& p) { p.writer_server.reset(); });
    EXPECT_EQ(harness.call("whisper_status").text,
              R"({"available":false,"state":"missing","size":100,"received":0})");
    // Without its launcher the writer is unavailable, and the build's reason is not asked.
    EXPECT_EQ(harness.call("writer_status").text,
              R"({"available":false,"state":"missing","size":100,"received":0})");
    // Asking for a status must not contact the site.
    EXPECT_EQ(requests_.load(), 0);
}

}  // namespace
}  // namespace quorvale::app
