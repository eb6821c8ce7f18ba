/*
 * Runs the real download client against an HTTPS server on the loopback interface and checks the
 * files on disk, the progress events and the errors. A test registers its routes, starts the site,
 * which also builds the client, and then describes the expected files in a store and downloads
 * them. One derived fixture takes failing answers as parameters; another stalls its first answer
 * and records the ranges it is asked for, so that resuming can be followed. The events are
 * gathered in the fixture and add up over downloads unless a test clears them.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/model_download_reason.hpp"
#include "net/proxy_aware_client.hpp"
#include "pipeline/models/model_download.hpp"
#include "pipeline/models/sha256.hpp"
#include "support/loopback_http_server.hpp"
#include "support/service_answers.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Event = records::WhisperDownloadEvent;

// Byte values step by 31 modulo 251, so the pattern repeats only after 251 bytes and a piece put
// in the wrong place shows. With seed 'a' (97), index 0 gives 97, index 1 gives 128 and index 9
// gives 125, since 279 % 251 is 28; the cast to char wraps larger values.
std::string patterned(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + index * 31 % 251);
    }
    return bytes;
}

// Doesn't follow links, so a dangling link also counts as present.
bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

// A download site on 127.0.0.1 over HTTPS, reached through the real download client.
class ModelDownloadSite : public ::testing::Test {
protected:
    // The server presents this certificate and the client trusts it, so both must take it from
    // here.
    static const testing::TestCertificate& certificate() { return testing::loopback_certificate(); }

    // Describes the file as it should be. A route is free to serve something else under the same
    // name, and the size or digest given here must then catch it.
    ModelFile file(const std::string& name, const std::string& content) {
        return {site_.url("/models/" + name), sha256_hex(content), name, content.size()};
    }

    // Called after the routes are registered and before the store is built. The client trusts only
    // what the test certificate vouches for and uses no proxy.
    void start() {
        ASSERT_TRUE(site_.start());
        client_ =
            net::make_download_client(testing::direct_proxy_settings(), net::TlsOptions{certificate().cert});
    }

    base::Result<fs::path> download(ModelStore& store) {
        // The events are appended under the mutex; the tests read them after the download has
        // returned.
        return download_model(store, *client_, [this](const Event& sent) {
            std::lock_guard lock(mutex_);
            events_.push_back(sent);
        });
    }

    testing::TempDir dir_;
    testing::LoopbackHttpServer site_{certificate()};
    std::shared_ptr<net::ProxyAwareClient> client_;
    std::mutex mutex_;
    std::vector<Event> events_;
};

TEST_F(ModelDownloadSite, RedirectedFilesArriveVerifiedInPlace) {
    const std::string main = patterned(300'000, 'a');
    const std::string vad = patterned(70'000, 'k');
    site_.routes().Get("/models/ggml-main.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/mirror/1/ggml-main.bin");
    });
    site_.routes().Get("/mirror/1/ggml-main.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/mirror/2/ggml-main.bin");
    });
    // Hands over the whole content. The server library cuts it to the range that was asked for, so
    // the request that continues the part gets the bytes from 1000 on.
    site_.routes().Get("/mirror/2/ggml-main.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(main, "application/octet-stream");
    });
    site_.routes().Get("/models/ggml-vad.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(vad, "application/octet-stream");
    });
    start();
    ModelStore store(dir_ / "models", {file("ggml-main.bin", main), file("ggml-vad.bin", vad)});
    // The directory has to exist before the leftovers below can be written into it.
    fs::create_directories(store.dir);
    // Left by a download that broke off: continued through the redirects with a range request.
    testing::write_file(store.dir / ".ggml-main.bin.part", main.substr(0, 1000));
    // A file the store doesn't list. It must be gone once the new model is complete, as checked
    // below.
    testing::write_file(store.dir / "ggml-previous.bin", "old model");

    auto path = download(store);
    ASSERT_TRUE(path.has_value()) << path.error().text_form();
    EXPECT_EQ(*path, store.dir / "ggml-main.bin");
    EXPECT_EQ(testing::read_file(store.dir / "ggml-main.bin"), main);
    EXPECT_EQ(testing::read_file(store.dir / "ggml-vad.bin"), vad);
    EXPECT_FALSE(present(store.dir / ".ggml-main.bin.part"));
    EXPECT_FALSE(present(store.dir / "ggml-previous.bin"));

    ASSERT_GE(events_.size(), 3U);
    EXPECT_EQ(events_.front().state, records::DownloadState::downloading);
    // The 1000 bytes kept from the earlier attempt count from the first event on.
    EXPECT_EQ(events_.front().received, 1000U);
    EXPECT_EQ(events_.back().state, records::DownloadState::ready);
    // Both files together: 300,000 + 70,000 bytes.
    EXPECT_EQ(events_.back().received, 370'000U);
    std::uint64_t last = 0;
    for (const Event& sent : events_) {
        EXPECT_GE(sent.received, last);
        // The total covers both files from the start, so the share shown to the user can't jump
        // when the second one begins.
        EXPECT_EQ(sent.total, 370'000U);
        EXPECT_FALSE(sent.errorCode.has_value());
        last = sent.received;
    }
}

// One way for the site to go wrong, with the error the download must return for it.
struct SiteFailure {
    const char* name;
    // Serves the file "ggml-b.bin" whose true content is 1000 bytes of 'b'.
    std::function<void(const httplib::Request&, httplib::Response&)> serve;
    base::AppError expected;
    bool connection_broke = false;  // what came before the break may stay for the next download

    // Makes googletest print the case's name; without it a failure would show the raw bytes of the
    // structure.
    friend void PrintTo(const SiteFailure& c, std::ostream* out) { *out << c.name; }
};

// Takes only the parameter interface, since the site fixture already derives from Test and
// TestWithParam would bring in a second copy.
class ModelDownloadSiteFailure : public ModelDownloadSite,
                                 public ::testing::WithParamInterface<SiteFailure> {};

// The first file is served correctly and the second one fails, so the test also shows that a
// finished file survives the failure of a later one.
TEST_P(ModelDownloadSiteFailure, LeavesAPartFileOnlyWhenTheConnectionBroke) {
    const std::string first = patterned(5000, 'a');
    site_.routes().Get("/models/a.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(first, "application/octet-stream");
    });
    site_.routes().Get("/models/ggml-b.bin", GetParam().serve);
    start();
    ModelStore store(dir_ / "models", {file("a.bin", first), file("ggml-b.bin", std::string(1000, 'b'))});

    auto result = download(store);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().expected);
    // Already verified, so it stays and needn't be fetched again.
    EXPECT_EQ(testing::read_file(store.dir / "a.bin"), first);
    if (GetParam().connection_broke) {
        // The break may come before any byte reached the file: then there is nothing to keep.
        if (present(store.dir / ".ggml-b.bin.part")) {
            const std::string kept = testing::read_file(store.dir / ".ggml-b.bin.part");
            // An empty part would hold nothing to continue from, so it counts as a failure too.
            EXPECT_FALSE(kept.empty());
            // Whatever was kept must be a true beginning of the file, or resuming would build on
            // wrong bytes.
            EXPECT_EQ(kept, std::string(kept.size(), 'b'));
        }
    } else {
        EXPECT_FALSE(present(store.dir / ".ggml-b.bin.part"));
    }
    EXPECT_FALSE(present(store.dir / "ggml-b.bin"));
    // The store is released on failure as well as on success.
    EXPECT_FALSE(store.busy);
}

// A body without a length header, in the given pieces.
void chunked(httplib::Response& res, std::vector<std::string> pieces) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [pieces = std::move(pieces), next = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            // next lives inside the lambda and counts the pieces sent: each call writes one, and
            // the call after the last ends the body. An empty list gives an empty body.
            if (next == pieces.size()) {
                sink.done();
                return true;
            }
            const std::string& piece = pieces[next++];
            return sink.write(piece.data(), piece.size());
        });
}

// The case names become part of the test names, where googletest accepts only letters, digits and
// underscores. All cases stand in for a file of 1000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Answers, ModelDownloadSiteFailure,
    ::testing::Values(SiteFailure{"not_found",
                                  [](const httplib::Request&, httplib::Response& res) {
                                      res.status = 404;
                                      res.set_content("no such model", "text/plain");
                                  },
                                  base::model_download_http_failed(404)},
                      SiteFailure{"announced_length",
                                  [](const httplib::Request&, httplib::Response& res) {
                                      // Ten bytes with a matching length header: the size is
                                      // already known to be wrong from the header.
                                      res.set_content("0123456789", "application/octet-stream");
                                  },
                                  base::model_download_failed(base::ModelDownloadReason::UnexpectedSize)},
                      SiteFailure{"one_byte_more",
                                  [](const httplib::Request&, httplib::Response& res) {
                                      // 600 + 401 = 1001 bytes without a length header, so only
                                      // counting the bytes as they arrive can show the excess.
                                      chunked(res, {std::string(600, 'b'), std::string(401, 'b')});
                                  },
                                  base::model_download_failed(base::ModelDownloadReason::LargerThanExpected)},
                      SiteFailure{"one_byte_less",
                                  [](const httplib::Request&, httplib::Response& res) {
                                      // 600 + 399 = 999 bytes and a proper end of the body: short,
                                      // but not a broken connection, so no part may stay.
                                      chunked(res, {std::string(600, 'b'), std::string(399, 'b')});
                                  },
                                  base::model_download_failed(base::ModelDownloadReason::Incomplete)},
                      SiteFailure{"cut_off",
                                  [](const httplib::Request&, httplib::Response& res) {
                                      res.set_content_provider(
                                          1000, "application/octet-stream",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              // The first call, at offset 0, sends 500 of the 1000
                                              // bytes announced. The second comes with offset 500
                                              // and gives up.
                                              if (offset > 0) {
                                                  return false;  // drops the connection
                                              }
                                              return sink.write(std::string(500, 'b').data(), 500);
                                          });
                                  },
                                  base::model_download_failed(base::ModelDownloadReason::NetworkError), true},
                      SiteFailure{"wrong_digest",
                                  [](const httplib::Request&, httplib::Response& res) {
                                      // 999 + 1 = 1000 bytes, exactly the right length, so nothing
                                      // but the digest can tell that the content is wrong.
                                      res.set_content(std::string(999, 'b') + "c",
                                                      "application/octet-stream");
                                  },
                                  base::AppError(Kind::ModelChecksumMismatch)}),
    [](const ::testing::TestParamInfo<SiteFailure>& info) { return std::string(info.param.name); });

TEST_F(ModelDownloadSite, ASlowBodyStillReportsProgressEveryQuarterSecond) {
    site_.routes().Get("/models/slow.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             // The offset is the number of bytes sent so far. Each
                                             // call sends one, so the body ends after four.
                                             if (offset == 4) {
                                                 sink.done();
                                                 return true;
                                             }
                                             // Longer than the 250 ms between events, so each
                                             // later byte is due an event of its own.
                                             std::this_thread::sleep_for(300ms);
                                             return sink.write("s", 1);
                                         });
    });
    start();
    // Four bytes of a file of ten million: the whole percentage never rises, only time moves the events.
    ModelStore store(dir_ / "models",
                     {{site_.url("/models/slow.bin"), std::string(64, '0'), "slow.bin", 10'000'000}});
    auto result = download(store);
    // The body ends properly after 4 of 10,000,000 bytes, so the size decides and the digest plays
    // no part.
    EXPECT_EQ(result.error(), base::model_download_failed(base::ModelDownloadReason::Incomplete));
    // The start, then the pieces that came at least 250 ms after the event before: every one after the first.
    std::vector<std::uint64_t> received;
    for (const Event& sent : events_) {
        received.push_back(sent.received);
    }
    // At least the start and the bytes 2 to 4. The event for the first byte is left open, as it
    // depends on how soon that byte follows the start.
    ASSERT_GE(received.size(), 4U);
    EXPECT_EQ(received.front(), 0U);
    // These must be the very last events, so a closing event for the failure, which would make the
    // list end in 3, 4, 4, would break the test.
    EXPECT_EQ(std::vector<std::uint64_t>(received.end() - 3, received.end()),
              (std::vector<std::uint64_t>{2, 3, 4}));
}

// A site whose first answer stalls after `sent` bytes; later answers honour the range they are asked for.
class StallingSite : public ModelDownloadSite {
protected:
    // Registers the route and starts the site, so a test calls it before building its store. The
    // content is copied into the handlers, which may outlive the caller's string.
    void serve(const std::string& content, std::size_t sent) {
        site_.routes().Get("/models/ggml-big.bin", [this, content, sent](const httplib::Request& req,
                                                                         httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                // A request without a Range header is recorded as an empty string. The lock is
                // needed because the handler runs on the server's threads.
                ranges_.push_back(req.get_header_value("Range"));
                // The request has just been recorded, so a size of 1 means the first one, which
                // goes on to stall.
                if (ranges_.size() > 1) {
                    res.set_content(content, "application/octet-stream");  // the server cuts the range
                    return;
                }
            }
            res.set_content_provider(
                content.size(), "application/octet-stream",
                [content, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // With 80,000 as the limit, the first call sends those bytes and the second,
                    // at offset 80,000, sleeps. The pause of 1.5 s is five times the client's
                    // window of 300 ms, so the client gives up before the server drops the
                    // connection.
                    if (offset >= sent) {
                        std::this_thread::sleep_for(1500ms);
                        return false;
                    }
                    return sink.write(content.data() + offset, sent - offset);
                });
        });
        start();
        net::DownloadLimits limits;
        // Less than 1000 bytes per second over 300 ms counts as stalled, which keeps the test
        // short.
        limits.low_speed_window = 300ms;
        limits.low_speed_bytes_per_second = 1000;
        // Replaces the client that start() has just made, which has the default limits.
        client_ = net::make_download_client(testing::direct_proxy_settings(),
                                            net::TlsOptions{certificate().cert}, limits);
    }

    // Returns a copy taken under the lock, so the test can compare it while the server is still
    // running.
    std::vector<std::string> ranges() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

    std::vector<std::string> ranges_;
};

// Two downloads into the same store: the first stalls and leaves its part, the second continues
// from it.
TEST_F(StallingSite, AStalledDownloadEndsKeepsItsBytesAndTheNextOneResumesAndVerifies) {
    const std::string content = patterned(200'000, 'r');
    serve(content, 80'000);
    ModelStore store(dir_ / "models", {file("ggml-big.bin", content)});

    auto stalled = download(store);
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(), base::model_download_failed(base::ModelDownloadReason::NetworkError));
    const fs::path part = store.dir / ".ggml-big.bin.part";
    ASSERT_TRUE(present(part));
    const std::uint64_t kept = fs::file_size(part);
    ASSERT_GT(kept, 0U);
    // How much reached the file before the client gave up is a matter of timing, so the test takes
    // the size as it finds it, up to the 80,000 bytes sent.
    ASSERT_LE(kept, 80'000U);
    // The kept bytes must be the exact beginning of the content, since the second download appends
    // to them.
    EXPECT_EQ(testing::read_file(part), content.substr(0, kept));
    EXPECT_FALSE(present(store.dir / "ggml-big.bin"));

    // Drops the events of the first attempt, so that front() below belongs to the second.
    events_.clear();
    auto resumed = download(store);
    ASSERT_TRUE(resumed.has_value()) << resumed.error().text_form();
    EXPECT_EQ(testing::read_file(store.dir / "ggml-big.bin"), content);
    EXPECT_FALSE(present(part));
    // The first request had no range. The second asks for everything from the end of the part on:
    // with 80,000 bytes kept, that is bytes=80000-.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(kept) + "-"}));
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.front().received, kept);  // the kept bytes count from the start
    EXPECT_EQ(events_.back().state, records::DownloadState::ready);
}

TEST_F(StallingSite, ALeftoverThatIsNotTheFilesStartFailsTheDigestAndIsFetchedWhole) {
    const std::string content = patterned(50'000, 'w');
    serve(content, 0);
    // This entry stands for a first request that was never made, so the real ones find a size
    // above 1 and the stalling branch isn't reached.
    ranges_.push_back("");  // every answer honours its range
    ModelStore store(dir_ / "models", {file("ggml-big.bin", content)});
    fs::create_directories(store.dir);
    // Continuing from here gives 1000 question marks and then the content from byte 1000 on:
    // 50,000 bytes in all, the right size but the wrong digest.
    testing::write_file(store.dir / ".ggml-big.bin.part", std::string(1000, '?'));

    auto result = download(store);
    ASSERT_TRUE(result.has_value()) << result.error().text_form();
    EXPECT_EQ(testing::read_file(store.dir / "ggml-big.bin"), content);
    // The continued file did not verify: its part went and the whole file came without a range.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=1000-", ""}));
}

TEST_F(ModelDownloadSite, APlainHttpAddressIsRefused) {
    // Needed for the client it builds; the address below doesn't lead to the site.
    start();
    ModelStore store(dir_ / "models",
                     {{"http://127.0.0.1:9/models/a.bin", std::string(64, '0'), "a.bin", 10}});
    EXPECT_EQ(download(store).error(), base::model_download_failed(base::ModelDownloadReason::NetworkError));
    // The refusal must come without leaving a part file behind.
    EXPECT_FALSE(present(store.dir / ".a.bin.part"));
}

}  // namespace
}  // namespace quorvale::pipeline
