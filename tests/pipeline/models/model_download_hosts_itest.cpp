// Model files published the way model hubs publish them: each file at its own address, answered by a chain
// of redirects to another host, reached through the user's proxy, from a manifest of the shipped form.

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "base/model_download_reason.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/models/model_catalog.hpp"
#include "pipeline/models/model_download.hpp"
#include "pipeline/models/sha256.hpp"
#include "support/loopback_http_server.hpp"
#include "support/proxy_peers.hpp"
#include "support/temp_dir.hpp"
#include "support/unresolvable_name.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
namespace fs = std::filesystem;
using Event = records::WhisperDownloadEvent;

// Names only the proxy knows: a lookup that passed it by would be refused at once, never sent to a DNS server.
const std::string hub_name = testing::unresolvable_name("hub");
const std::string cdn_name = testing::unresolvable_name("cdn");

// Byte values step by 7 modulo 253, so the pattern repeats only after 253 bytes and a lost or
// shifted piece changes the content. With seed 'm' (109), index 0 gives 109, index 1 gives 116 and
// index 37 gives 115, since 259 % 253 is 6.
std::string content_of(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + index * 7 % 253);
    }
    return bytes;
}

// Sets up two HTTPS hosts, a plain HTTP server and a SOCKS4a proxy, all on the loopback interface,
// with a download client that reaches them through the proxy.
class ModelHubs : public ::testing::Test {
protected:
    void SetUp() override {
        // One certificate covers both names, so the client can verify the hub and the content host
        // with the same trusted file.
        auto made = testing::make_test_certificate(folder_.path(), {hub_name, cdn_name});
        ASSERT_TRUE(made) << made.error();
        certificate_ = *made;
        hub_ = std::make_unique<testing::LoopbackHttpServer>(certificate_);
        cdn_ = std::make_unique<testing::LoopbackHttpServer>(certificate_);
        // Routes are registered before the servers start. The handlers ask for the other servers'
        // ports only when a request arrives, by which time those are running.
        serve();
        ASSERT_TRUE(hub_->start());
        ASSERT_TRUE(cdn_->start());
        ASSERT_TRUE(plain_.start());
        auto proxy = testing::start_socks4a_peer(folder_.path(), QUORVALE_PEER_SOCKS4A_PEER,
                                                 {{hub_name, "127.0.0.1"}, {cdn_name, "127.0.0.1"}});
        ASSERT_TRUE(proxy) << proxy.error();
        proxy_ = std::make_unique<testing::ProxyPeer>(std::move(*proxy));

        // The system's own proxy settings are replaced by an empty answer, so the machine running
        // the test has no influence.
        settings_ = std::make_shared<net::ProxySettings>([] { return net::SystemProxy{}; });
        net::ManualProxy manual;
        manual.mode = net::ProxyMode::manual;
        // The socks4a scheme hands the host name to the proxy unresolved. With socks4 the client
        // would look the name up itself and fail.
        manual.url = "socks4a://127.0.0.1:" + std::to_string(proxy_->port);
        settings_->apply(manual);
        client_ = net::make_download_client(settings_, net::TlsOptions{certificate_.cert});
    }

    // Puts the server's current port into the address, so it is meant for servers that have been
    // started.
    static std::string at(std::string_view host, const testing::LoopbackHttpServer& server,
                          std::string_view path) {
        return "https://" + std::string(host) + ":" + std::to_string(server.port()) + std::string(path);
    }

    void serve() {
        // The hub answers each file with a redirect to a signed address on its content host, which moves it
        // once more; the voice-activity file it serves itself.
        hub_->routes().Get("/org/whisper/resolve/main/ggml-main.bin",
                           [this](const httplib::Request&, httplib::Response& res) {
                               res.set_redirect(at(cdn_name, *cdn_, "/blobs/4f1e?signature=a%2Fb&expires=9"));
                           });
        cdn_->routes().Get("/blobs/4f1e", [this](const httplib::Request& req, httplib::Response& res) {
            // The redirect carries the signature as a%2Fb, which the server decodes to a/b. A
            // client that dropped the query or escaped the percent sign again would get 403, and
            // the download would fail.
            if (req.get_param_value("signature") != "a/b") {
                res.status = 403;
                return;
            }
            // A path without a host, to be resolved against the content host, and status 307 where
            // the redirect before used the default 302: both forms have to be followed.
            res.set_redirect("/blobs/4f1e/stored", 307);
        });
        cdn_->routes().Get("/blobs/4f1e/stored", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(main_, "application/octet-stream");
        });
        hub_->routes().Get("/org/vad/resolve/main/ggml-vad.bin",
                           [this](const httplib::Request&, httplib::Response& res) {
                               res.set_content(vad_, "application/octet-stream");
                           });
        // The writer's hub hands over to a plain http address: never followed.
        hub_->routes().Get("/org/writer/resolve/main/writer.gguf",
                           [this](const httplib::Request&, httplib::Response& res) {
                               // Uses the content host's name, which the proxy does know, with the
                               // port of the plain server. The address is reachable, so only the
                               // change of scheme stands in the way.
                               res.set_redirect("http://" + cdn_name + ":" + std::to_string(plain_.port()) +
                                                "/writer.gguf");
                           });
        // Matches every path, so any GET that got through is counted. It would answer with the
        // right bytes, and a client that followed the redirect would therefore succeed.
        plain_.routes().Get(R"(.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++plain_requests_;
            res.set_content(writer_, "application/octet-stream");
        });
    }

    // The manifest as the build ships it, pointing at the loopback hosts.
    ModelManifest manifest() const {
        // Size and digest are taken from the same strings the servers send, so an honest download
        // verifies.
        const auto row = [](const std::string& name, const std::string& url, const std::string& content) {
            return nlohmann::json{
                {"name", name}, {"url", url}, {"size", content.size()}, {"sha256", sha256_hex(content)}};
        };
        const nlohmann::json text{
            {"whisper",
             {row("ggml-main.bin", at(hub_name, *hub_, "/org/whisper/resolve/main/ggml-main.bin"), main_),
              row("ggml-vad.bin", at(hub_name, *hub_, "/org/vad/resolve/main/ggml-vad.bin"), vad_)}},
            {"writer", {row("writer.gguf", at(hub_name, *hub_, "/org/writer/resolve/main/writer.gguf"), writer_)}}};
        // Goes through JSON text and the real manifest reader, not straight to the structure. If
        // reading fails, the test is marked as failed and carries on with an empty manifest.
        auto read = read_model_manifest(text.dump());
        EXPECT_TRUE(read) << read.error().text_form();
        return read.value_or(ModelManifest{});
    }

    // Collects the progress events under the mutex. The tests look at events_ only after this call
    // has returned, and so without the lock.
    base::Result<fs::path> download(ModelStore& store) {
        return download_model(store, *client_, [this](const Event& sent) {
            std::lock_guard lock(mutex_);
            events_.push_back(sent);
        });
    }

    // Members are destroyed in reverse order, so the client goes first, then the proxy and the
    // servers, and last the folder that holds the certificate.
    testing::TempDir folder_;
    testing::TestCertificate certificate_;
    // Pointers, because the servers need the certificate, which doesn't exist until SetUp has made
    // it.
    std::unique_ptr<testing::LoopbackHttpServer> hub_, cdn_;
    testing::LoopbackHttpServer plain_;
    // Atomic because the server's threads raise it while the test thread reads it.
    std::atomic<int> plain_requests_{0};
    std::unique_ptr<testing::ProxyPeer> proxy_;
    std::shared_ptr<net::ProxySettings> settings_;
    std::shared_ptr<net::ProxyAwareClient> client_;
    const std::string main_ = content_of(400'000, 'm');
    const std::string vad_ = content_of(9'000, 'v');
    const std::string writer_ = content_of(5'000, 'w');
    std::mutex mutex_;
    std::vector<Event> events_;
};

TEST_F(ModelHubs, FilesFollowTheirRedirectsToOtherHostsThroughTheProxyAndArriveVerified) {
    const auto whisper = make_whisper_model_store(folder_.path() / "data", manifest());
    ASSERT_FALSE(model_unavailable_reason(*whisper));
    // The manifest is usable, but nothing has been fetched yet: missing, not unavailable.
    ASSERT_EQ(model_status(*whisper, true).state, records::ModelState::missing);

    auto path = download(*whisper);
    ASSERT_TRUE(path.has_value()) << path.error().text_form();
    // A download of several files returns the path of the first one in the store.
    EXPECT_EQ(*path, whisper->file_path(0));
    EXPECT_EQ(testing::read_file(whisper->file_path(0)), main_);
    EXPECT_EQ(testing::read_file(whisper->file_path(1)), vad_);
    const records::WhisperStatus status = model_status(*whisper, true);
    EXPECT_TRUE(status.available);
    EXPECT_EQ(status.state, records::ModelState::ready);

    ASSERT_GE(events_.size(), 3U);
    EXPECT_EQ(events_.front().state, records::DownloadState::downloading);
    EXPECT_EQ(events_.back().state, records::DownloadState::ready);
    // The count runs over both files together: 400,000 + 9,000 = 409,000 bytes.
    EXPECT_EQ(events_.back().received, main_.size() + vad_.size());
    std::uint64_t last = 0;
    for (const Event& sent : events_) {
        // The count must not fall back when the second file begins.
        EXPECT_GE(sent.received, last);
        last = sent.received;
    }
}

// The redirect leads to a server that would deliver the right file, so the error can come only
// from refusing the step down to http.
TEST_F(ModelHubs, ARedirectFromHttpsToPlainHttpIsRefusedAndNothingIsKept) {
    const auto writer = make_writer_model_store(folder_.path() / "data", manifest());
    auto result = download(*writer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), base::model_download_failed(base::ModelDownloadReason::NetworkError));
    // Shows that the plain server was not even asked, which the error alone wouldn't prove.
    EXPECT_EQ(plain_requests_.load(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(writer->file_path(0))));
    // Neither the finished file nor its part may exist after the refusal.
    EXPECT_FALSE(fs::exists(fs::symlink_status(model_part_path(writer->dir, writer->files[0]))));
    // A store left busy after a failure could stand in the way of the next attempt.
    EXPECT_FALSE(writer->busy);
}

}  // namespace
}  // namespace quorvale::pipeline
