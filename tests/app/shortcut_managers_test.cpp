/*
 * Checks the shortcut managers against a fake registrar that logs its calls and can be told that a
 * key is taken. Tests of a change pass in a save callback that leaves a mark in the same log, so
 * the order of registering, saving and releasing can be read from one list. A load test then arms,
 * changes and matches shortcuts on several threads, with registrar calls carried out on one fake
 * main thread, to show that nothing waits for ever. The last test drives the settings commands
 * with a core and reads the settings file back.
 */
#include "app/shortcut_managers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "app/core_fixture.hpp"
#include "fakes/fake_job_spawner.hpp"
#include "fakes/fake_registrar.hpp"
#include "fakes/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;
using base::AppError;
using testing::FakeRegistrar;

// The parse result is dereferenced unchecked, so pass only text that parses: "Alt+Q" will do, "K"
// or "Shift+W" will not.
platform::Hotkey hotkey(std::string_view text) {
    return *platform::parse_accelerator(text);
}

// A save that records its order among the registrar's calls and fails on demand.
struct Saves {
    std::shared_ptr<FakeRegistrar> registrar;
    // While this is set, every save returns it, so later changes in the same test meet it too.
    std::optional<AppError> failure;
    std::vector<std::string> saved;

    // The callback captures `this`, so the Saves object must outlive it. The mark is logged before
    // the failure check, so a refused save shows in the log too, while `saved` grows only on
    // success.
    SaveAccelerator saver() {
        return [this](const std::string& text) -> base::Status {
            // The registrar's call log shows where in the order the save came.
            (void)registrar->register_hotkey(hotkey("Alt+F24"));
            (void)registrar->unregister_hotkey(hotkey("Alt+F24"));
            if (failure) {
                return base::fail(*failure);
            }
            saved.push_back(text);
            return {};
        };
    }
};

// Reduces each Alt+F24 pair to one "save" entry: "register Alt+F24" becomes "save" and "unregister
// Alt+F24" is dropped, because it does not start with "register". Other calls keep their text and
// order, so no test may use F24 as a key of its own.
std::vector<std::string> without_save_marks(std::vector<std::string> calls) {
    std::vector<std::string> kept;
    for (auto& call : calls) {
        if (call.find("F24") == std::string::npos) {
            kept.push_back(std::move(call));
        } else if (call.starts_with("register")) {
            kept.emplace_back("save");
        }
    }
    return kept;
}

class ShortcutManagerTest : public ::testing::Test {
protected:
    // Must be declared before `saves`, whose initializer copies this pointer; members are
    // initialized in order of declaration.
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();
    Saves saves{registrar, std::nullopt, {}};
    testing::RecordingEventSink sink;
};

TEST_F(ShortcutManagerTest, ChangeRegistersTheNewKeySavesThenReleasesTheOld) {
    ShortcutManager manager(registrar);
    auto first = manager.register_at_start("CommandOrControl+Shift+Space", sink);
    EXPECT_TRUE(first.registered);
    // Drops the registration made at start, so the log below holds the calls of the change alone.
    registrar->forget_calls();

    auto changed = manager.change("  Alt+Shift+R ", saves.saver());
    ASSERT_TRUE(changed) << changed.error().text_form();
    EXPECT_EQ(changed->accelerator, "Alt+Shift+R");
    EXPECT_TRUE(changed->registered);
    // The old key is released last, so a failure in either earlier step leaves it registered. It
    // is logged as Control+Shift+Space although the setting said CommandOrControl, so the log has
    // the parsed key, not the text.
    EXPECT_EQ(without_save_marks(registrar->calls()),
              (std::vector<std::string>{"register Alt+Shift+R", "save", "unregister Control+Shift+Space"}));
    EXPECT_EQ(saves.saved, std::vector<std::string>{"Alt+Shift+R"});
    EXPECT_TRUE(manager.matches(shortcut_key(hotkey("Alt+Shift+R"))));
    EXPECT_FALSE(manager.matches(shortcut_key(hotkey("Control+Shift+Space"))));
    EXPECT_TRUE(sink.app_errors().empty());
}

TEST_F(ShortcutManagerTest, TheSameKeysWrittenOtherwiseRegisterNothingNewAndSaveTheText) {
    ShortcutManager manager(registrar);
    (void)manager.register_at_start("CommandOrControl+Shift+Space", sink);
    registrar->forget_calls();
    auto changed = manager.change("ctrl+shift+space", saves.saver());
    ASSERT_TRUE(changed);
    // The new text parses to the key already held, so only the save remains to be done.
    // Registering before releasing, as for a different key, would ask for a key that the manager
    // itself holds.
    EXPECT_EQ(without_save_marks(registrar->calls()), std::vector<std::string>{"save"});
    // The status keeps the user's own spelling instead of the parsed form.
    EXPECT_EQ(manager.status().accelerator, "ctrl+shift+space");
    EXPECT_TRUE(manager.status().registered);
}

TEST_F(ShortcutManagerTest, AFailedStepKeepsTheOldShortcutWorking) {
    ShortcutManager manager(registrar);
    (void)manager.register_at_start("Control+Shift+Space", sink);
    // From here on the fake refuses this key, as if another program held it.
    registrar->take("Alt+Q");

    auto taken = manager.change("Alt+Q", saves.saver());
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), shortcut_unavailable("Alt+Q"));
    EXPECT_EQ(taken.error().message(), "Could not register Alt+Q: another app may be using it");
    // A refused change is reported through its return value alone; the status still describes the
    // old, working shortcut, which has no error.
    EXPECT_EQ(manager.status().error, std::nullopt);

    // Here the registration of Alt+W succeeds and the save then fails, so the change has to
    // release the new key again before it returns the save's error.
    saves.failure = AppError(AppError::Kind::Settings, "disk full");
    auto unsaved = manager.change("Alt+W", saves.saver());
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.error().kind(), AppError::Kind::Settings);
    EXPECT_FALSE(registrar->holds("Alt+W"));

    // The save failure is still set, yet the error is about the text: validity is checked before
    // anything is saved.
    auto invalid = manager.change("Shift+W", saves.saver());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "Shift+W is not a valid shortcut");

    EXPECT_TRUE(registrar->holds("Control+Shift+Space"));
    const records::ShortcutStatus status = manager.status();
    EXPECT_EQ(status.accelerator, "Control+Shift+Space");
    EXPECT_TRUE(status.registered);
}

TEST_F(ShortcutManagerTest, AnInvalidOrTakenSettingAtStartIsReportedOnceAndKept) {
    registrar->take("Alt+K");
    const struct {
        const char* text;
        const char* kept;
        std::string_view code;
    } cases[] = {
        {" K ", "K", "shortcut_invalid"},
        {"Alt+K", "Alt+K", "shortcut_unavailable"},
    };
    // A fresh manager and sink for each case let the error count be exactly one. " K " fails at
    // parsing and is kept trimmed as "K"; "Alt+K" parses but is refused by the registrar.
    for (const auto& each : cases) {
        testing::RecordingEventSink errors;
        ShortcutManager manager(registrar);
        const records::ShortcutStatus status = manager.register_at_start(each.text, errors);
        EXPECT_EQ(status.accelerator, each.kept);
        EXPECT_FALSE(status.registered);
        ASSERT_TRUE(status.error);
        EXPECT_EQ(status.error->code(), each.code);
        ASSERT_EQ(errors.app_errors().size(), 1u);
        EXPECT_EQ(errors.app_errors()[0], *status.error);
        // A key that was not registered must not match, even when it is the one the status names,
        // as in the second case.
        EXPECT_FALSE(manager.matches(shortcut_key(hotkey("Alt+K"))));
    }
}

TEST(ShortcutConflict, TheSameKeysAsTheOtherShortcutAreRefusedInAnyWriting) {
    // Three spellings of one key: the comparison is made on parsed keys, so case, inner spaces and
    // the CommandOrControl alias make no difference.
    const char* writings[] = {"Control+Shift+S", "ctrl + shift + s", " CommandOrControl+Shift+S "};
    for (const char* text : writings) {
        auto checked = check_shortcut_conflict(text, "Control+Shift+S", "the screenshot shortcut");
        ASSERT_FALSE(checked) << text;
        EXPECT_EQ(checked.error().kind(), AppError::Kind::ShortcutInvalid);
        // The message quotes the user's spelling with only the outer spaces gone, so the second
        // case begins with "ctrl + shift + s".
        EXPECT_EQ(checked.error().message(),
                  std::string(platform::trim_accelerator(text)) + " is already the screenshot shortcut");
    }
    EXPECT_TRUE(check_shortcut_conflict("Alt+S", "Control+Shift+S", "the screenshot shortcut"));
    // A setting that does not parse stands for no key, so it cannot conflict; the text being
    // checked must itself parse, as the next case shows.
    EXPECT_TRUE(check_shortcut_conflict("Alt+S", "not a shortcut", "the screenshot shortcut"));
    EXPECT_EQ(check_shortcut_conflict("S", "Alt+S", "x").error().message(), "S is not a valid shortcut");
}

TEST_F(ShortcutManagerTest, TheScreenshotShortcutIsRegisteredExactlyWhileArmed) {
    // An unusable setting falls back to Control+Shift+S, and construction alone registers nothing.
    ScreenshotShortcut shot(registrar, "nonsense");
    EXPECT_EQ(shot.status().accelerator, "Control+Shift+S");
    EXPECT_FALSE(shot.status().registered);
    EXPECT_TRUE(registrar->calls().empty());

    ASSERT_TRUE(shot.arm());
    ASSERT_TRUE(shot.arm());
    // One entry after two calls: arming again while armed succeeds without asking the registrar a
    // second time.
    EXPECT_EQ(registrar->calls(), std::vector<std::string>{"register Control+Shift+S"});
    EXPECT_TRUE(shot.matches(shortcut_key(hotkey("Control+Shift+S"))));
    shot.disarm();
    EXPECT_FALSE(shot.status().registered);
    EXPECT_FALSE(registrar->holds("Control+Shift+S"));
    EXPECT_FALSE(shot.matches(shortcut_key(hotkey("Control+Shift+S"))));

    registrar->take("Control+Shift+S");
    auto refused = shot.arm();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), shortcut_unavailable("Control+Shift+S"));
    // Unlike a refused change, a refused arm is also kept in the status, since the shortcut the
    // status names is then not working.
    EXPECT_EQ(shot.status().error, refused.error());
    EXPECT_FALSE(shot.status().registered);
}

TEST_F(ShortcutManagerTest, ScreenshotChangesWhileHiddenProbeTheKeyAndWhileShownMoveTheRegistration) {
    ScreenshotShortcut shot(registrar, "Control+Shift+S");
    registrar->take("Alt+Shift+T");
    // Nothing is armed yet, but the change still tries the key with the registrar, so a taken key
    // is refused now and not at the next arm.
    auto taken = shot.change("Alt+Shift+T", saves.saver());
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "Could not register Alt+Shift+T: another app may be using it");

    auto hidden = shot.change("Alt+Shift+P", saves.saver());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->accelerator, "Alt+Shift+P");
    EXPECT_FALSE(hidden->registered);
    // The trial registration is given back, because a hidden shortcut must leave its key free for
    // other programs.
    EXPECT_FALSE(registrar->holds("Alt+Shift+P"));

    ASSERT_TRUE(shot.arm());
    registrar->forget_calls();
    auto shown = shot.change("Alt+Shift+O", saves.saver());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->registered);
    EXPECT_EQ(without_save_marks(registrar->calls()),
              (std::vector<std::string>{"register Alt+Shift+O", "save", "unregister Alt+Shift+P"}));
    EXPECT_TRUE(registrar->holds("Alt+Shift+O"));

    saves.failure = AppError(AppError::Kind::Settings, "disk full");
    // The failed save undoes the registration of Alt+Shift+I, and the armed key stays in place
    // throughout.
    ASSERT_FALSE(shot.change("Alt+Shift+I", saves.saver()));
    EXPECT_FALSE(registrar->holds("Alt+Shift+I"));
    EXPECT_TRUE(registrar->holds("Alt+Shift+O"));
    EXPECT_EQ(shot.status().accelerator, "Alt+Shift+O");
}

// The main thread as the shell runs it: tasks in order on one thread; a call from another thread waits.
class FakeMainThread {
public:
    FakeMainThread() : thread_([this](std::stop_token stop) { run(stop); }) {}

    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ready_.notify_all();
    }
    template <typename Value>
    Value call(std::function<Value()> task) {
        // A task that calls back in from the main thread runs directly; queueing it would make the
        // thread wait for itself.
        if (std::this_thread::get_id() == thread_.get_id()) {
            return task();
        }
        std::promise<Value> answer;
        auto future = answer.get_future();
        // The task may refer to these locals because the caller stays blocked until the answer is
        // set.
        post([&] { answer.set_value(task()); });
        return future.get();
    }

private:
    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            // Wakes for a task or for a stop request; without the stop token the destructor's join
            // would hang on an empty queue.
            ready_.wait(lock, stop, [&] { return !tasks_.empty(); });
            while (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                // Released while the task runs, so that other threads, and the task itself, can
                // post meanwhile.
                lock.unlock();
                task();
                lock.lock();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> tasks_;
    // Declared last: the thread starts after the members it uses exist, and is stopped and joined
    // before they are destroyed.
    std::jthread thread_;
};

// Registrar calls carried out on the fake main thread, as the shell's are.
class MainThreadRegistrar final : public ShortcutRegistrar {
public:
    explicit MainThreadRegistrar(FakeMainThread& main) : main_(main) {}
    base::Status register_hotkey(const platform::Hotkey& key) override {
        return main_.call<base::Status>([&] { return inner_.register_hotkey(key); });
    }
    base::Status unregister_hotkey(const platform::Hotkey& key) override {
        return main_.call<base::Status>([&] { return inner_.unregister_hotkey(key); });
    }

    // Reads the inner registrar on the calling thread, so use it once no other thread is making
    // calls.
    bool holds(std::string_view text) const { return inner_.holds(text); }

private:
    FakeMainThread& main_;
    FakeRegistrar inner_;
};

TEST(ShortcutManagersUnderLoad, ArmDisarmChangesAndPressesFromManyThreadsFinish) {
    // Declared first so that it outlives the registrars, which keep a reference to it.
    FakeMainThread main;
    auto shot_registrar = std::make_shared<MainThreadRegistrar>(main);
    auto quick_registrar = std::make_shared<MainThreadRegistrar>(main);
    auto shot = std::make_shared<ScreenshotShortcut>(shot_registrar, "Control+Shift+S");
    auto quick = std::make_shared<ShortcutManager>(quick_registrar);
    testing::RecordingEventSink sink;
    (void)quick->register_at_start("Control+Shift+Space", sink);

    // The short sleep lengthens the time between registering and releasing, so the other threads
    // get in between more often.
    const SaveAccelerator save = [](const std::string&) -> base::Status {
        std::this_thread::sleep_for(100us);
        return {};
    };
    const char* texts[] = {"Control+Shift+S", "Alt+Shift+S", "Alt+F5"};
    // A deadlock would never finish: the run is given far more time than it needs, then called stuck.
    auto run = std::async(std::launch::async, [&] {
        std::atomic<bool> stop{false};
        std::vector<std::jthread> threads;
        threads.emplace_back([&] {
            while (!stop) {
                (void)shot->arm();
                shot->disarm();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; !stop; ++i) {
                (void)shot->change(texts[i % 3], save);
                (void)quick->change(i % 2 ? "Alt+Space" : "Control+Shift+Space", save);
            }
        });
        // The handler on the main thread, as the shell calls it for every press.
        threads.emplace_back([&] {
            while (!stop) {
                // Registrar calls wait for this same thread. If a manager held a lock that
                // matches() needs during such a call, the two would block each other here.
                main.call<bool>([&] {
                    const auto key = shortcut_key(hotkey("Alt+Shift+S"));
                    return shot->matches(key) || quick->matches(key);
                });
            }
        });
        std::this_thread::sleep_for(500ms);
        // The loops watch this flag, not the jthreads' stop tokens, so it must be set before the
        // vector's destructor joins them.
        stop = true;
    });
    if (run.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "the shortcut managers are stuck";
        // Leaves without destructors, since that of the future from std::async would wait for the
        // stuck run.
        std::_Exit(1);
    }
    shot->disarm();
    const records::ShortcutStatus shot_status = shot->status();
    EXPECT_FALSE(shot_status.registered);
    EXPECT_FALSE(shot_registrar->holds(shot_status.accelerator));
    const records::ShortcutStatus quick_status = quick->status();
    EXPECT_TRUE(quick_status.registered);
    EXPECT_TRUE(quick_registrar->holds(quick_status.accelerator));
    // Exactly one of the two alternating keys may remain held, whichever change came last.
    EXPECT_FALSE(quick_registrar->holds(quick_status.accelerator == "Alt+Space" ? "Control+Shift+Space"
                                                                                : "Alt+Space"));
}

class ShortcutSettingsTest : public testing::CoreFixture {};

TEST_F(ShortcutSettingsTest, ChangesAreCheckedAgainstTheOtherShortcutAndSavedToTheSettings) {
    auto core = make_core(std::make_shared<testing::HeldJobSpawner>());
    auto registrar = std::make_shared<FakeRegistrar>();
    ShortcutManager quick(registrar);
    ScreenshotShortcut shot(registrar, core->settings().screenshotShortcut);
    testing::RecordingEventSink errors;
    (void)quick.register_at_start(core->settings().shortcut, errors);

    auto conflict = set_quick_shortcut(quick, *core, "ctrl+SHIFT+s");
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().message(), "ctrl+SHIFT+s is already the screenshot shortcut");
    auto other = set_screenshot_shortcut(shot, *core, "Control+Shift+Space");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "Control+Shift+Space is already the quick-start shortcut");

    ASSERT_TRUE(set_quick_shortcut(quick, *core, " Alt+Shift+Q "));
    ASSERT_TRUE(set_screenshot_shortcut(shot, *core, "Alt+Shift+W"));
    EXPECT_EQ(core->settings().shortcut, "Alt+Shift+Q");
    EXPECT_EQ(core->settings().screenshotShortcut, "Alt+Shift+W");
    // Reading the file shows that the change reached the disk and not just the settings in memory.
    const std::string saved = testing::read_file(*core->stored_settings().path());
    EXPECT_NE(saved.find("\"shortcut\": \"Alt+Shift+Q\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"screenshotShortcut\": \"Alt+Shift+W\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace quorvale::app
