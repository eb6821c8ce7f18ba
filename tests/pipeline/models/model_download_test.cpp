/*
 * Runs download_model against a scripted HTTP client, so that whole downloads happen in memory
 * while the files land in a real temporary folder. A test stores an Answer under each address it
 * expects, ScriptedClient turns it into a stream with a ScriptedBody, and the events sent on the
 * way are gathered for comparison. The fixture's store has two files of 100 bytes, so received
 * counts run from 0 to 200 over both files. Besides the result, the tests look at what a failure
 * leaves behind: the files on disk, the store's received count and its busy flag.
 */
#include "pipeline/models/model_download.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "base/model_download_reason.hpp"
#include "pipeline/models/model_catalog.hpp"
#include "pipeline/models/sha256.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Event = records::WhisperDownloadEvent;

// What the scripted server answers for one address.
struct Answer {
    std::uint16_t status = 200;
    // Left empty for a response that announces no length; a wrong size can then only be found from
    // the bytes themselves.
    std::optional<std::uint64_t> content_length;
    // One read hands out at most one piece, so the split decides how often the downloader sees
    // progress.
    std::vector<std::string> pieces;
    // Once the pieces run out, read gives a transport error instead of the 0 that means a normal
    // end.
    bool read_error_at_end = false;
    // When set, get returns this error and ignores the other fields: no response arrived at all.
    std::optional<net::TransportError> failure;
};

Answer answer(std::uint16_t status, std::optional<std::uint64_t> length = std::nullopt,
              std::vector<std::string> pieces = {}, bool read_error_at_end = false) {
    Answer made;
    made.status = status;
    made.content_length = length;
    made.pieces = std::move(pieces);
    made.read_error_at_end = read_error_at_end;
    return made;
}

Answer failing(net::TransportError error) {
    Answer made;
    made.failure = std::move(error);
    return made;
}

class ScriptedBody : public net::HttpBodyReader {
public:
    // Holds a reference to the client's read counter, so the client must outlive every body it
    // hands out.
    ScriptedBody(std::deque<std::string> pieces, bool error_at_end, std::size_t& reads)
        : pieces_(std::move(pieces)), error_at_end_(error_at_end), reads_(reads) {}
    std::expected<std::size_t, net::TransportError> read(std::span<char> buffer) override {
        // Counted before anything else, so the final read that finds the end or the error counts
        // too.
        ++reads_;
        // Zero bytes mean the end of the body. A scripted empty piece would also return 0 and look
        // like an early end, so pieces must not be empty.
        if (pieces_.empty()) {
            if (error_at_end_) {
                return std::unexpected(net::TransportError::failed("connection reset"));
            }
            return 0;
        }
        std::string& piece = pieces_.front();
        // A piece larger than the buffer is given out in parts: the rest stays at the front for
        // the next read, and the piece is dropped only when used up.
        const std::size_t taken = std::min(piece.size(), buffer.size());
        std::copy_n(piece.begin(), taken, buffer.begin());
        piece.erase(0, taken);
        if (piece.empty()) {
            pieces_.pop_front();
        }
        return taken;
    }

private:
    std::deque<std::string> pieces_;
    bool error_at_end_;
    std::size_t& reads_;
};

class ScriptedClient : public net::HttpClient {
public:
    std::expected<net::HttpStream, net::TransportError> get(std::string_view url) override {
        // Recorded before the hook runs, so on_get can find the current address in
        // requests.back().
        requests.emplace_back(url);
        // Runs before the answer is looked up and before any response exists: the hook sees the
        // disk and the events as they were when the request went out.
        if (on_get) {
            on_get();
        }
        // An address without a scripted answer throws std::out_of_range, which fails the test
        // rather than passing as a network error.
        const Answer& answer = answers.at(std::string(url));
        if (answer.failure) {
            return std::unexpected(*answer.failure);
        }
        net::HttpStream stream;
        stream.status = answer.status;
        stream.content_length = answer.content_length;
        // The pieces are copied into the body, so the same answer can be served again in full by a
        // later request.
        stream.body = std::make_unique<ScriptedBody>(
            std::deque<std::string>(answer.pieces.begin(), answer.pieces.end()), answer.read_error_at_end,
            reads);
        return stream;
    }

    std::map<std::string, Answer> answers;
    std::vector<std::string> requests;
    std::function<void()> on_get;
    std::size_t reads = 0;
};

// Cuts bytes into pieces of the given length, the last one shorter if need be: 5 bytes by 2 give
// 2, 2 and 1. Empty input gives no pieces. The length must not be 0, or the loop would not
// advance.
std::vector<std::string> split(const std::string& bytes, std::size_t piece) {
    std::vector<std::string> pieces;
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        pieces.push_back(bytes.substr(offset, piece));
    }
    return pieces;
}

Event event(records::DownloadState state, std::uint64_t received, std::uint64_t total) {
    Event made;
    made.state = state;
    made.received = received;
    made.total = total;
    return made;
}

constexpr auto downloading = records::DownloadState::downloading;
constexpr auto ready = records::DownloadState::ready;

// Looks at the entry itself and not through a link, so a link whose target is gone still counts as
// present.
bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

class ModelDownload : public ::testing::Test {
protected:
    ModelDownload() : store_(dir_ / "models", {file("a.bin", first_), file("ggml-b.bin", second_)}) {}

    static ModelFile file(std::string name, const std::string& content) {
        // Braced initialisers are evaluated from left to right, so the address is built from name
        // before name is moved into its own field. The digest is that of the real content, so
        // serving the same content passes the check.
        return {"https://models.test/models/" + name, sha256_hex(content), std::move(name), content.size()};
    }

    void serve(const ModelFile& file, const std::string& content, std::size_t piece = 65536) {
        // Announces the true length. With the default piece size a 100-byte file arrives in a
        // single read, which gives one progress event after the start event.
        client_.answers[file.url] = answer(200, content.size(), split(content, piece));
    }

    base::Result<fs::path> download() {
        // Passes the fixture's fixed time as the clock, so in tests that go through here only a
        // change of percentage can send progress, not elapsed time.
        return download_model(
            store_, client_, [this](const Event& sent) { events_.push_back(sent); }, [this] { return now_; });
    }

    testing::TempDir dir_;
    // Both contents must be declared before store_: members are initialised in order of
    // declaration, and the constructor computes the store's sizes and digests from them.
    const std::string first_ = std::string(100, 'a');
    const std::string second_ = std::string(100, 'b');
    ModelStore store_;
    ScriptedClient client_;
    std::vector<Event> events_;
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(ModelDownload, FetchesEachFileVerifiesItAndPutsItInPlace) {
    serve(store_.files[0], first_);
    serve(store_.files[1], second_);
    fs::create_directories(store_.dir);
    // A model file that the store doesn't list; a finished download is expected to clear it away.
    testing::write_file(store_.dir / "ggml-old.bin", "stale");

    auto path = download();
    ASSERT_TRUE(path.has_value()) << path.error().text_form();
    EXPECT_EQ(*path, store_.dir / "a.bin");
    EXPECT_EQ(testing::read_file(store_.dir / "a.bin"), first_);
    EXPECT_EQ(testing::read_file(store_.dir / "ggml-b.bin"), second_);
    EXPECT_FALSE(present(store_.dir / ".a.bin.part"));
    EXPECT_FALSE(present(store_.dir / ".ggml-b.bin.part"));
    EXPECT_FALSE(present(store_.dir / "ggml-old.bin"));
    // Each file sends a start event with the count so far and then one for its single piece. The
    // count 100 therefore appears twice, once as the end of the first file and once as the start
    // of the second.
    EXPECT_EQ(events_, (std::vector<Event>{event(downloading, 0, 200), event(downloading, 100, 200),
                                           event(downloading, 100, 200), event(downloading, 200, 200),
                                           event(ready, 200, 200)}));
    EXPECT_EQ(store_.received, 200U);
    EXPECT_FALSE(store_.busy);
    EXPECT_EQ(model_status(store_, true).state, records::ModelState::ready);
}

// With 200 bytes in all, one percent is 2 bytes. Byte 1 is still 0 percent and sends nothing, byte
// 2 makes 1 percent and does. The first file gives 1 start and 50 steps (51 events), the second 1
// start, its first byte and 50 steps (52), and ready makes 104.
TEST_F(ModelDownload, ProgressIsSentOnEachWholePercent) {
    serve(store_.files[0], first_, 1);
    serve(store_.files[1], second_, 1);
    ASSERT_TRUE(download().has_value());
    ASSERT_EQ(events_.size(), 104U);  // per file: its start, then every second byte of the 200; then ready
    EXPECT_EQ(events_[0], event(downloading, 0, 200));
    EXPECT_EQ(events_[1], event(downloading, 2, 200));
    EXPECT_EQ(events_[50], event(downloading, 100, 200));
    EXPECT_EQ(events_[51], event(downloading, 100, 200));  // the second file starts
    EXPECT_EQ(events_[52], event(downloading, 101, 200));  // its first piece: the percentage starts over
    EXPECT_EQ(events_[53], event(downloading, 102, 200));
    EXPECT_EQ(events_.back(), event(ready, 200, 200));
}

TEST_F(ModelDownload, ProgressIsSentEvery250MillisecondsWhenThePercentageStands) {
    // Three bytes of 1000 stay at 0 percent, so only the clock can cause the events after the
    // first.
    const std::string big(1000, 'x');
    ModelStore store(dir_ / "big", {file("big.bin", big)});
    client_.answers[store.files[0].url] = answer(200, std::nullopt, {"x", "x", "x"});
    int calls = 0;
    // Start, then pieces at 100 ms, 260 ms and 510 ms.
    const std::chrono::milliseconds times[] = {0ms, 100ms, 260ms, 510ms};
    // The clock steps on at each call and stays at 510 ms after the last entry. At 100 ms too
    // little time has passed since the start at 0; at 260 ms an event goes out; at 510 ms exactly
    // 250 ms have passed since that one, which is enough.
    auto result = download_model(
        store, client_, [this](const Event& sent) { events_.push_back(sent); },
        [&] { return std::chrono::steady_clock::time_point(times[std::min(calls++, 3)]); });
    // The body ends after 3 of 1000 bytes with no announced length, so the shortfall shows only at
    // the end.
    EXPECT_EQ(result.error(), base::model_download_failed(base::ModelDownloadReason::Incomplete));
    EXPECT_EQ(events_, (std::vector<Event>{event(downloading, 0, 1000), event(downloading, 2, 1000),
                                           event(downloading, 3, 1000)}));
}

TEST_F(ModelDownload, AReadyStoreSendsOnlyReadyAndNoRequest) {
    // The fallback manifest has neither addresses nor digests, yet the download succeeds: a store
    // whose files are all in place is ready before the question of fetching arises.
    const auto whisper = make_whisper_model_store(dir_.path(), fallback_model_manifest());
    fs::create_directories(whisper->dir);
    for (std::size_t index = 0; index < whisper->files.size(); ++index) {
        testing::write_file(whisper->file_path(index), "");
        // Gives each file its full listed size without writing the bytes. That is enough, as
        // readiness goes by size and not by content.
        fs::resize_file(whisper->file_path(index), whisper->files[index].size);  // sparse
    }
    // Old models are cleared away even when nothing had to be fetched.
    testing::write_file(whisper->dir / "ggml-base.bin", "old");
    auto path = download_model(*whisper, client_, [this](const Event& sent) { events_.push_back(sent); });
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, whisper->dir / "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_TRUE(client_.requests.empty());
    EXPECT_EQ(events_, (std::vector<Event>{event(ready, 875'073'173, 875'073'173)}));
    EXPECT_FALSE(present(whisper->dir / "ggml-base.bin"));
}

// The catalog's files with addresses and digests, as a build that publishes them has.
std::shared_ptr<ModelStore> with_digests(const ModelStore& catalog) {
    auto files = catalog.files;
    for (ModelFile& file : files) {
        file.url = "https://models.test/" + file.name;
        // A digest of the name, not of any content: it only has to be present, so that the store
        // counts as downloadable.
        file.sha256 = sha256_hex(file.name);
    }
    return std::make_shared<ModelStore>(catalog.dir, std::move(files));
}

TEST_F(ModelDownload, AFileWithoutADigestMakesTheStoreUnavailableAndNothingIsRequested) {
    // The first file could be checked, but the store is only of use whole: not even it is fetched.
    ModelStore store(dir_.path() / "models",
                     {file("a.bin", first_), ModelFile{"https://models.test/models/c.bin", "", "c.bin", 3}});
    serve(store.files[0], first_);
    const std::string reason =
        "This build has no published digest for c.bin, so it can't be downloaded. "
        "Place the file in " +
        (dir_.path() / "models").string() + " to use it";
    auto result = download_model(store, client_, [this](const Event& sent) { events_.push_back(sent); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "model_download_failed");
    // The message must name the file and the folder, since placing the file there by hand is the
    // user's only way on.
    EXPECT_EQ(result.error().message(), reason);
    EXPECT_TRUE(client_.requests.empty());
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(store.busy);

    records::WhisperStatus status = model_status(store, true);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(model_unavailable_reason(store), reason);
    EXPECT_EQ(status.state, records::ModelState::missing);
    // Placed by hand, the file makes the store ready and available; an unavailable build stays so.
    fs::create_directories(store.dir);
    testing::write_file(store.dir / "a.bin", first_);
    testing::write_file(store.dir / "c.bin", "ccc");
    status = model_status(store, true);
    EXPECT_TRUE(status.available);
    EXPECT_FALSE(model_unavailable_reason(store));
    EXPECT_EQ(status.state, records::ModelState::ready);
    // The size is 100 + 3 bytes, and a ready store reports all of it as received.
    EXPECT_EQ(json::to_compact(status).value(),
              R"({"available":true,"state":"ready","size":103,"received":103})");
    // The second argument can only take availability away: false wins even though every file is in
    // place.
    EXPECT_FALSE(model_status(store, false).available);
}

// The first file has the listed size but a digest that doesn't match its zero bytes. It is still
// not requested again, so a file already in place is judged by size alone. Its 874,188,075 bytes
// count as received from the outset.
TEST_F(ModelDownload, AMissingSecondFileStartsAfterTheFirst) {
    const auto whisper = with_digests(*make_whisper_model_store(dir_.path(), fallback_model_manifest()));
    fs::create_directories(whisper->dir);
    testing::write_file(whisper->file_path(0), "");
    fs::resize_file(whisper->file_path(0), whisper->files[0].size);
    client_.answers[whisper->files[1].url] = answer(404);
    auto result = download_model(*whisper, client_, [this](const Event& sent) { events_.push_back(sent); });
    EXPECT_EQ(result.error(), base::model_download_http_failed(404));
    EXPECT_EQ(result.error().message(), "The model can't be downloaded right now. Try again later");
    EXPECT_EQ(client_.requests, (std::vector<std::string>{whisper->files[1].url}));
    EXPECT_EQ(whisper->received, 874'188'075U);
    // The start event waits for an acceptable response, so a 404 sends none. The failure comes
    // back only as the result.
    EXPECT_TRUE(events_.empty());

    // Ten bytes are far too few for this file, but the start event goes out before that is known,
    // and it is all that is checked here.
    client_.answers[whisper->files[1].url] = answer(200, std::nullopt, {std::string(10, 'v')});
    result = download_model(*whisper, client_, [this](const Event& sent) { events_.push_back(sent); });
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.front(), event(downloading, 874'188'075, 875'073'173));
}

struct FailureCase {
    const char* name;
    Answer answer;
    base::AppError expected;
    // 100 stands for the first file alone: the second added nothing before it failed.
    std::uint64_t received_after = 100;  // the store's count where the failure left it
    bool keeps_part = false;             // a broken connection leaves the bytes so far for the next try

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

// One byte short, one byte over, and the right length with the wrong content, all measured against
// second_. Only c100 gets past the size checks and as far as the digest.
const std::string b99(99, 'b');
const std::string b101(101, 'b');
const std::string c100(100, 'c');

class ModelDownloadFailure : public ModelDownload, public ::testing::WithParamInterface<FailureCase> {};

// The first file is served correctly and the second fails in the way the case describes. What was
// already verified must survive the failure, and the store must be free for another try.
TEST_P(ModelDownloadFailure, KeepsEarlierFilesAndAPartFileOnlyWhenTheConnectionBroke) {
    serve(store_.files[0], first_);
    client_.answers[store_.files[1].url] = GetParam().answer;
    auto result = download();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().expected);
    EXPECT_EQ(testing::read_file(store_.dir / "a.bin"), first_);
    // The part holds exactly the 99 bytes that came before the connection broke.
    if (GetParam().keeps_part) {
        EXPECT_EQ(testing::read_file(store_.dir / ".ggml-b.bin.part"), b99);
    } else {
        EXPECT_FALSE(present(store_.dir / ".ggml-b.bin.part"));
    }
    EXPECT_FALSE(present(store_.dir / "ggml-b.bin"));
    EXPECT_FALSE(store_.busy);
    EXPECT_EQ(store_.received, GetParam().received_after);
}

// Counts after a failure include the first file's 100 bytes. A body of 99 bytes leaves 199,
// whether it ended early or broke off, but only the broken connection keeps the part. The 101-byte
// piece is refused whole and adds nothing, so the count stays at 100. With a wrong digest all 200
// bytes had been counted before the check failed.
INSTANTIATE_TEST_SUITE_P(
    Causes, ModelDownloadFailure,
    ::testing::Values(FailureCase{"timeout", failing(net::TransportError::timeout()),
                                  base::model_download_failed(base::ModelDownloadReason::NetworkError)},
                      FailureCase{"client_failure",
                                  failing(net::TransportError::failed("Could not resolve host")),
                                  base::model_download_failed(base::ModelDownloadReason::NetworkError)},
                      FailureCase{"proxy",
                                  failing(net::TransportError::proxy("The proxy refused the connection")),
                                  base::AppError(Kind::ModelDownload, "The proxy refused the connection")},
                      FailureCase{"status", answer(503, std::nullopt, {"busy"}),
                                  base::model_download_http_failed(503)},
                      FailureCase{"announced_size", answer(200, 10, {"0123456789"}),
                                  base::model_download_failed(base::ModelDownloadReason::UnexpectedSize)},
                      FailureCase{"one_byte_more", answer(200, std::nullopt, {b101}),
                                  base::model_download_failed(base::ModelDownloadReason::LargerThanExpected)},
                      FailureCase{"one_byte_less", answer(200, std::nullopt, {b99}),
                                  base::model_download_failed(base::ModelDownloadReason::Incomplete), 199},
                      FailureCase{"read_error", answer(200, 100, {b99}, true),
                                  base::model_download_failed(base::ModelDownloadReason::NetworkError), 199, true},
                      FailureCase{"wrong_digest", answer(200, 100, {c100}),
                                  base::AppError(Kind::ModelChecksumMismatch), 200}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ModelDownload, AnAnnouncedWrongSizeFailsBeforeAnyByteIsRead) {
    // The body holds the right 100 bytes; only the announced length of 10 is wrong, so the refusal
    // must come from the header.
    client_.answers[store_.files[0].url] = answer(200, 10, {first_});
    EXPECT_EQ(download().error(), base::model_download_failed(base::ModelDownloadReason::UnexpectedSize));
    EXPECT_EQ(client_.reads, 0U);
    EXPECT_FALSE(present(store_.dir / ".a.bin.part"));
}

TEST_F(ModelDownload, APartFileIsStartedOverWhenTheServerSendsTheWholeFile) {
    fs::create_directories(store_.dir);
    testing::write_file(store_.dir / ".a.bin.part", "left by a crash");
    serve(store_.files[0], first_);
    serve(store_.files[1], second_);
    std::vector<std::uintmax_t> part_sizes;
    // Called for both files, but it measures only while the first is requested. The old part must
    // still be there then: it may be overwritten only once the server has answered.
    client_.on_get = [&] {
        if (client_.requests.back() == store_.files[0].url) {
            part_sizes.push_back(fs::file_size(store_.dir / ".a.bin.part"));
        }
    };
    ASSERT_TRUE(download().has_value());
    // This client cannot ask for a range: the whole file came with 200 and replaced the leftover bytes.
    EXPECT_EQ(part_sizes, std::vector<std::uintmax_t>{15});
    EXPECT_EQ(testing::read_file(store_.dir / "a.bin"), first_);
}

TEST_F(ModelDownload, AWholeFileSentForAPartThatFailsItsDigestIsNotFetchedAgain) {
    fs::create_directories(store_.dir);
    testing::write_file(store_.dir / ".a.bin.part", "left by a crash");
    client_.answers[store_.files[0].url] = answer(200, 100, {std::string(100, 'c')});
    // The second file has no scripted answer, so going on to it after this failure would throw in
    // the client.
    EXPECT_EQ(download().error(), base::AppError(Kind::ModelChecksumMismatch));
    // The answer was already the whole file from its first byte: a second fetch would only repeat it.
    EXPECT_EQ(std::ranges::count(client_.requests, store_.files[0].url), 1);
    EXPECT_FALSE(present(store_.dir / ".a.bin.part"));
}

TEST_F(ModelDownload, APartFileThatCannotBeReplacedIsAnIoError) {
    // A folder with contents stands where the part file belongs. The error must come before any
    // request, and the folder must survive it.
    fs::create_directories(store_.dir / ".a.bin.part" / "inside");
    auto result = download();
    EXPECT_EQ(result.error(), base::app_error_from_io(base::IoErrorKind::AlreadyExists));
    EXPECT_TRUE(client_.requests.empty());
    EXPECT_TRUE(present(store_.dir / ".a.bin.part" / "inside"));  // not ours to remove
}

TEST_F(ModelDownload, LinksAreRefused) {
    fs::create_directories(dir_ / "elsewhere");
    ModelStore linked(dir_ / "linked", {file("a.bin", first_)});
    fs::create_directory_symlink(dir_ / "elsewhere", linked.dir);
    EXPECT_EQ(download_model(linked, client_, {}).error(), base::io_refused(base::IoRefusal::Symlink));

    fs::create_directories(store_.dir);
    // The linked file is the second one, and the first is missing as well. No request goes out
    // even so: links are looked for in the whole store before the first fetch starts.
    fs::create_symlink(dir_ / "elsewhere" / "target", store_.dir / "ggml-b.bin");
    EXPECT_EQ(download().error(), base::io_refused(base::IoRefusal::Symlink));
    EXPECT_TRUE(client_.requests.empty());
    EXPECT_FALSE(store_.busy);
}

TEST_F(ModelDownload, ASecondDownloadOfTheStoreIsBusyWithoutEvents) {
    serve(store_.files[0], first_);
    serve(store_.files[1], second_);
    std::optional<base::Result<fs::path>> second;
    std::size_t events_before = 0;
    client_.on_get = [&] {
        // The second call is made from inside the first one's request, so the overlap needs no
        // threads. It must be turned away before it reaches the client: second is still empty
        // while it runs, and another get would start a third download.
        if (!second) {
            events_before = events_.size();
            second = download_model(store_, client_, [this](const Event& sent) { events_.push_back(sent); });
        }
    };
    auto first = download();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->error(), base::AppError(Kind::ModelDownloadBusy));
    EXPECT_EQ(events_before, 0U);
    // Two events for each file and one for ready.
    EXPECT_EQ(events_.size(), 5U);  // only the first download's
    EXPECT_EQ(client_.requests.size(), 2U);
    EXPECT_FALSE(store_.busy);
}

TEST_F(ModelDownload, TheFailedEventCarriesTheStoreCountsAndTheError) {
    serve(store_.files[0], first_);
    client_.answers[store_.files[1].url] = answer(200, std::nullopt, {b99});
    auto result = download();
    ASSERT_FALSE(result.has_value());
    // download_model sends no failed event itself; the caller builds it from the store and the
    // error. The store must therefore keep its count after the failure, here 100 + 99.
    const Event failed = download_failed_event(store_, result.error());
    EXPECT_EQ(failed.state, records::DownloadState::failed);
    EXPECT_EQ(failed.received, 199U);
    EXPECT_EQ(failed.total, 200U);
    EXPECT_EQ(failed.errorCode, "model_download_failed");
    EXPECT_EQ(failed.errorMessage, "The download stopped. Check your internet connection and try again");
    EXPECT_EQ(json::to_compact(failed).value(),
              R"({"state":"failed","received":199,"total":200,"errorCode":"model_download_failed",)"
              R"("errorMessage":"The download stopped. Check your internet connection and try again"})");
}

}  // namespace
}  // namespace quorvale::pipeline
