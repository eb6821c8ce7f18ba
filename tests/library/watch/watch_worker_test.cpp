/*
 * Drives a WatchWorker against a fake core and real files in a temporary folder, and checks which
 * files are imported, which are only offered and what the user is told. The WatchWorkerTest cases
 * write files, call tick() a fixed number of times and then read what the fake core and the
 * callbacks recorded, so no timer or thread takes part. Settings are changed through
 * core_->current between ticks. The last test runs the real loop on a thread instead, with
 * SteppedTimer deciding when each wait ends.
 */
#include "library/watch/watch_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/fake_watch_core.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::library::watch {
namespace {

namespace fs = std::filesystem;
using base::AppError;

// Gives each wait only when the test releases one; a stop ends it at once.
class SteppedTimer final : public TickTimer {
public:
    // Counts the caller as waiting before it blocks and signals that, so await_waiting() can see
    // it. The result is false only when a stop was requested and no ticket is left; a ticket
    // released earlier still wins over a stop.
    bool wait(std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        const bool released = changed_.wait(lock, stop, [this] { return tickets_ > 0; });
        --waiting_;
        if (!released) {
            return false;
        }
        // Taking the ticket under the lock lets one release() end exactly one wait.
        --tickets_;
        return true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++tickets_;
        changed_.notify_all();
    }
    // Waits until the worker stands in its next wait.
    void await_waiting() {
        std::unique_lock lock(mutex_);
        // Both conditions are needed. Right after release() the worker is still counted as
        // waiting, and only tickets_ == 0 shows that it took the ticket, ran its tick and came
        // back.
        changed_.wait(lock, [this] { return waiting_ > 0 && tickets_ == 0; });
    }

private:
    std::mutex mutex_;
    // The wait that takes a stop token exists only on condition_variable_any. Worker and test
    // share this one variable, so changes are signalled with notify_all().
    std::condition_variable_any changed_;
    int tickets_ = 0;
    int waiting_ = 0;
};

class WatchWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(watch_);
        fs::create_directories(downloads_);
        // The worker already exists here, built by its member initialiser. Changes to current
        // still reach it because it reads the settings at each tick.
        core_->current.watchDir = watch_;
        core_->current.watchOn = true;
        core_->current.watchKind = records::RecordingType::brainstorm;
        core_->current.language = "de";
        core_->current.offerDownloads = true;
    }

    // The callbacks write into this fixture, so the worker must not outlive it. Two workers given
    // the same unmoved_file share what was recorded there, which is how a restart is played.
    std::unique_ptr<WatchWorker> make_worker(std::optional<fs::path> unmoved_file = std::nullopt) {
        WatchCallbacks callbacks;
        callbacks.notify = [this](const ImportNotice& notice) { notices_.push_back(notice); };
        callbacks.offer = [this] { ++offer_events_; };
        return std::make_unique<WatchWorker>(downloads_, core_, callbacks, std::move(unmoved_file));
    }

    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            // A failed ASSERT leaves only this helper, not the test that called it, and needs a
            // function returning void.
            ASSERT_TRUE(worker_->tick());
        }
    }

    // Turns the notices into "title: body" through import_notification_text(), so the expectations
    // cover the wording as well as the notice.
    std::vector<std::string> notice_texts() const {
        std::vector<std::string> texts;
        for (const ImportNotice& notice : notices_) {
            const auto text = import_notification_text(notice);
            texts.push_back(text.title + ": " + text.body);
        }
        return texts;
    }

    testing::TempDir dir_;
    fs::path watch_ = dir_ / "watch";
    fs::path downloads_ = dir_ / "Downloads";
    std::shared_ptr<testing::FakeWatchCore> core_ = std::make_shared<testing::FakeWatchCore>();
    std::vector<ImportNotice> notices_;
    int offer_events_ = 0;
    // Must stay the last member: make_worker() uses downloads_ and core_, which are initialised in
    // declaration order, and the worker is destroyed before the members its callbacks write to.
    std::unique_ptr<WatchWorker> worker_ = make_worker();
};

// The first tick sees 10 bytes and the second 21, so nothing is imported yet. The third sees the
// same 21 bytes again, and the import runs in that tick.
TEST_F(WatchWorkerTest, ImportsAFileOnlyOnceTwoLooksAgreeAndMovesItAside) {
    testing::write_file(watch_ / "call.m4a", "first part");
    ticks(1);
    testing::write_file(watch_ / "call.m4a", "first part, then more");  // still being copied
    ticks(1);
    EXPECT_TRUE(core_->requests().empty());
    ticks(1);
    const auto requests = core_->requests();
    ASSERT_EQ(requests.size(), 1U);
    // A file lying directly in the watch folder goes to Inbox; kind and language come from the
    // settings made in SetUp().
    EXPECT_EQ(requests[0].project, "Inbox");
    EXPECT_EQ(requests[0].kind, records::RecordingType::brainstorm);
    EXPECT_EQ(requests[0].language, "de");
    ASSERT_EQ(requests[0].items.size(), 1U);
    EXPECT_EQ(requests[0].items[0].path, watch_ / "call.m4a");
    EXPECT_EQ(requests[0].items[0].title, "call");
    EXPECT_EQ(requests[0].items[0].recordedAt, "");
    EXPECT_TRUE(fs::exists(watch_ / "Imported" / "Inbox" / "call.m4a"));
    EXPECT_EQ(notice_texts(),
              std::vector<std::string>{"Recording found: Importing \u201ccall.m4a\u201d into Inbox"});
}

TEST_F(WatchWorkerTest, ASubfolderFileGoesToTheProjectAsTheLibrarySpellsIt) {
    // The importer answers "Acme" for the folder "acme". The file is moved under the answer's
    // spelling, while the notice keeps the folder's.
    core_->importer = [](const records::ImportRequest&,
                         records::ImportSource source) -> base::Result<records::ImportOutcome> {
        EXPECT_EQ(source, records::ImportSource::watch);
        return records::ImportOutcome{"Acme", {"20260101-0000"}, {}};
    };
    fs::create_directories(watch_ / "acme");
    fs::create_directories(watch_ / "Imported" / "Acme");
    // Takes the target name in advance, so the move has to find a free one, here "New Recording
    // 2.m4a".
    testing::write_file(watch_ / "Imported" / "Acme" / "New Recording.m4a", "an earlier one");
    testing::write_file(watch_ / "acme" / "New Recording.m4a", "x");
    ticks(2);
    ASSERT_EQ(core_->requests().size(), 1U);
    EXPECT_EQ(core_->requests()[0].project, "acme");
    // A name like "New Recording" gives no title, unlike "call" in the test above.
    EXPECT_EQ(core_->requests()[0].items[0].title, std::nullopt);
    EXPECT_TRUE(fs::exists(watch_ / "Imported" / "Acme" / "New Recording 2.m4a"));
    EXPECT_EQ(notice_texts(),
              std::vector<std::string>{"Recording found: Importing \u201cNew Recording.m4a\u201d into acme"});
}

TEST_F(WatchWorkerTest, AFailedFileIsReportedOnceAndTriedAgainOnlyWhenItChanges) {
    core_->importer = [](const records::ImportRequest& request,
                         records::ImportSource) -> base::Result<records::ImportOutcome> {
        // The call succeeds but lists one failed file and nothing imported. Further down the whole
        // call fails instead; both must reach the user in the same form.
        return records::ImportOutcome{request.project, {}, {{"bad.m4a", "Quorvale can't read this file"}}};
    };
    testing::write_file(watch_ / "bad.m4a", "text");
    // Two ticks are enough to settle and try the file. The other three must leave it alone,
    // without a second request or notice.
    ticks(5);
    EXPECT_EQ(core_->requests().size(), 1U);
    EXPECT_EQ(notice_texts(),
              (std::vector<std::string>{
                  "Recording found: Importing \u201cbad.m4a\u201d into Inbox",
                  "Could not import a recording: \u201cbad.m4a\u201d: Quorvale can't read this file"}));
    EXPECT_TRUE(fs::exists(watch_ / "bad.m4a"));

    core_->importer = [](const records::ImportRequest&,
                         records::ImportSource) -> base::Result<records::ImportOutcome> {
        return base::fail(AppError::Kind::InvalidLanguage);
    };
    // The file grows from 4 bytes to 12, so it no longer matches the one that failed and gets one
    // more try.
    testing::write_file(watch_ / "bad.m4a", "changed text");
    ticks(3);
    EXPECT_EQ(core_->requests().size(), 2U);
    EXPECT_EQ(notice_texts().back(),
              "Could not import a recording: \u201cbad.m4a\u201d: Choose a language from the list");
}

TEST_F(WatchWorkerTest, AWatchFolderThatIsALinkOrSwitchedOffImportsNothing) {
    testing::write_file(watch_ / "call.m4a", "x");
    fs::create_directory_symlink(watch_, dir_ / "link");
    core_->current.watchDir = dir_ / "link";
    // Three ticks are one more than a settled file needs, so an import would have shown by now.
    ticks(3);
    core_->current.watchDir = watch_;
    core_->current.watchOn = false;
    ticks(3);
    EXPECT_TRUE(core_->requests().empty());
    EXPECT_TRUE(notices_.empty());
}

TEST_F(WatchWorkerTest, NewDownloadsAreOfferedTogetherOnceSettledAndOldOnesNever) {
    testing::write_file(downloads_ / "old.mp3", "there before");
    ticks(1);  // the first look takes what is there as known
    for (const char* name : {"a.mp3", "b.m4a", "c.wav", "notes.txt"}) {
        testing::write_file(downloads_ / name, "new");
    }
    // Has 1 byte at one look and 2 at the next, so it is not settled when the other three are. It
    // gets an offer of its own one tick later.
    testing::write_file(downloads_ / "growing.mp3", "1");
    ticks(1);
    testing::write_file(downloads_ / "growing.mp3", "12");
    ticks(1);
    // notes.txt is missing because it is not a recording, and old.mp3 because it was there at the
    // first look.
    const std::vector<fs::path> three{downloads_ / "a.mp3", downloads_ / "b.m4a", downloads_ / "c.wav"};
    EXPECT_EQ(core_->offers(), std::vector<std::vector<fs::path>>{three});
    EXPECT_EQ(offer_events_, 1);
    EXPECT_EQ(notice_texts(),
              std::vector<std::string>{"Recording received: 3 recordings are ready to import. "
                                       "Open Quorvale to choose their project."});
    ticks(1);
    EXPECT_EQ(core_->offers().size(), 2U);
    EXPECT_EQ(core_->offers().back(), std::vector<fs::path>{downloads_ / "growing.mp3"});
    ticks(3);
    EXPECT_EQ(core_->offers().size(), 2U);

    // Switched off and on again: what is there by then is known.
    core_->current.offerDownloads = false;
    // The worker has to see the setting off at least once. Without this tick both changes would
    // fall between two looks and go unnoticed.
    ticks(1);
    testing::write_file(downloads_ / "while-off.mp3", "x");
    core_->current.offerDownloads = true;
    ticks(3);
    EXPECT_EQ(core_->offers().size(), 2U);
    EXPECT_EQ(offer_events_, 2);
}

TEST_F(WatchWorkerTest, AWatchedDownloadsFolderIsImportedAndNeverOffered) {
    core_->current.watchDir = downloads_;
    ticks(1);
    testing::write_file(downloads_ / "talk.mp3", "new");
    ticks(4);
    EXPECT_EQ(core_->requests().size(), 1U);
    EXPECT_TRUE(core_->offers().empty());
    EXPECT_EQ(offer_events_, 0);

    // A file that fails stays in Downloads; once watching stops it is not offered either.
    core_->importer = [](const records::ImportRequest& request,
                         records::ImportSource) -> base::Result<records::ImportOutcome> {
        return records::ImportOutcome{request.project, {}, {{"x", "The file is empty"}}};
    };
    testing::write_file(downloads_ / "broken.mp3", "x");
    // Enough to settle the file and let its import fail, which leaves it in Downloads.
    ticks(2);
    // Downloads is now only a folder to offer from, and broken.mp3 still lies in it. It must count
    // as known, although it was never offered.
    core_->current.watchOn = false;
    ticks(3);
    EXPECT_TRUE(core_->offers().empty());
    EXPECT_EQ(core_->requests().size(), 2U);
}

TEST_F(WatchWorkerTest, AnImportedFileThatCouldNotBeMovedIsNotImportedAgainAfterARestart) {
    const fs::path unmoved = dir_ / "app-data" / std::string(unmoved_imports_file_name);
    worker_ = make_worker(unmoved);
    // A plain file holds the name of the target folder, so the import succeeds but the move after
    // it fails.
    testing::write_file(watch_ / "Imported", "a file where the folder would go");
    testing::write_file(watch_ / "call.m4a", "x");
    ticks(4);
    EXPECT_EQ(core_->requests().size(), 1U);
    EXPECT_EQ(notices_.size(), 1U);  // the failed move is not reported
    // The test never creates app-data, so the worker has to make the folder along with the file.
    EXPECT_TRUE(fs::exists(unmoved));

    // The new worker remembers nothing itself and call.m4a still lies in the watch folder, so only
    // the file at unmoved can prevent a second import.
    worker_ = make_worker(unmoved);
    ticks(4);
    EXPECT_EQ(core_->requests().size(), 1U);

    // Changed, it is a new recording; once moved it is forgotten.
    fs::remove(watch_ / "Imported");
    testing::write_file(watch_ / "call.m4a", "a new take");
    ticks(2);
    EXPECT_EQ(core_->requests().size(), 2U);
    EXPECT_TRUE(fs::exists(watch_ / "Imported" / "Inbox" / "call.m4a"));
    // The entry is checked one tick after the move, once the worker has looked at the folder
    // without the file.
    ticks(1);
    EXPECT_EQ(testing::read_file(unmoved).find("call.m4a"), std::string::npos);
}

TEST_F(WatchWorkerTest, EndsWhenTheCoreIsGone) {
    // The worker must not keep the core alive: dropping the fixture's pointer is enough for tick()
    // to report the end.
    core_.reset();
    EXPECT_FALSE(worker_->tick());
}

TEST(WatchWorkerRun, TicksAfterEachWaitUntilStoppedOrTheCoreIsGone) {
    testing::TempDir dir;
    auto core = std::make_shared<testing::FakeWatchCore>();
    {
        WatchWorker worker(dir.path(), core, WatchCallbacks{}, std::nullopt);
        SteppedTimer steps;
        // Declared after the worker and the timer, so at the end of the block the thread is
        // stopped and joined while both still exist.
        std::jthread thread([&](std::stop_token stop) { run_watch_worker(worker, steps, stop); });
        steps.await_waiting();
        // The loop waits before its first tick, so no settings have been read yet.
        EXPECT_EQ(core->settings_reads, 0);
        steps.release();
        steps.await_waiting();
        // The worker is back in a wait, so the released tick is over and its one read can be
        // counted.
        EXPECT_EQ(core->settings_reads, 1);
        // A stop ends the wait; the thread is joined here.
    }
    EXPECT_EQ(core->settings_reads, 1);

    std::weak_ptr<testing::FakeWatchCore> weak = core;
    WatchWorker worker(dir.path(), weak, WatchCallbacks{}, std::nullopt);
    SteppedTimer steps;
    std::atomic<bool> ended{false};
    std::jthread thread([&] {
        // No stop token is passed, so only the missing core can end this loop.
        run_watch_worker(worker, steps);
        ended = true;
    });
    // Dropped before the ticket is released, so the very first tick finds no core.
    core.reset();
    steps.await_waiting();
    steps.release();
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(5));
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace quorvale::library::watch
