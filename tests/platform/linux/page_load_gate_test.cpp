// The page-load gate driven as the desktop shell drives it: windows built, shown, hidden and settled,
// with the loads it lets happen written down in order.

#include "platform/linux/page_load_gate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvale::platform {
namespace {

// The shell's side of the gate: which windows have widgets, which are on the screen, what loaded.
class GateDriver {
public:
    // "new L" / "new+ L" (created hidden / visible), "show L", "hide L", "settle L", "end" (of set-up).
    void run(const std::string& step) {
        std::istringstream words(step);
        std::string verb;
        std::string label;
        words >> verb >> label;
        if (verb == "new" || verb == "new+") {
            const bool visible = verb == "new+";
            windows_[label] = Window{false, visible};
            if (gate_.builds_at_once(visible)) {
                build(label);
            }
        } else if (verb == "show") {
            build(label);
            windows_[label].shown = true;
            if (gate_.loads_when_shown(label)) {
                load(label);
            }
        } else if (verb == "hide") {
            windows_[label].shown = false;
            settle(label);
        } else if (verb == "settle") {
            settle(label);
        } else if (verb == "end") {
            const auto& waited_for = gate_.waited_for();
            if (gate_.set_up_ended(waited_for && windows_[*waited_for].shown)) {
                release();
            }
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
    }

    std::string loads() const { return loads_; }
    std::string built() const { return built_; }
    bool waits_for_drawing(const std::string& label) const { return gate_.waits_for_drawing(label); }

private:
    struct Window {
        bool built = false;
        bool shown = false;
    };

    void build(const std::string& label) {
        Window& window = windows_[label];
        if (window.built) {
            return;
        }
        window.built = true;
        built_ += built_.empty() ? label : " " + label;
        if (gate_.loads_when_built(label, window.shown)) {
            load(label);
        }
    }
    void load(const std::string& label) {
        EXPECT_TRUE(windows_[label].built) << label;
        gate_.loading(label);
        loads_ += loads_.empty() ? label : " " + label;
    }
    void settle(const std::string& label) {
        if (gate_.settled(label)) {
            release();
        }
    }
    void release() {
        for (auto& [label, window] : windows_) {
            if (!window.built) {
                build(label);
            } else if (gate_.held(label)) {
                load(label);
            }
        }
    }

    PageLoadGate gate_;
    std::map<std::string, Window> windows_;
    std::string loads_;
    std::string built_;
};

struct GateScenario {
    const char* name;
    std::vector<std::string> steps;
    // The pages loaded, in order: a held window is built as its page is let go, so they are built in this
    // order too.
    const char* loads;
};

TEST(PageLoadGate, HiddenPagesWaitForTheFirstShownPageOrTheEndOfASetUpThatShowsNone) {
    const std::vector<GateScenario> scenarios = {
        {"held until the shown page draws",
         {"new main", "new popup", "new welcome", "show welcome", "end"},
         "welcome"},
        {"let go when the shown page draws",
         {"new main", "new popup", "new welcome", "show welcome", "end", "settle welcome"},
         "welcome main popup"},
        {"a set-up that shows nothing lets all load at its end",
         {"new main", "new welcome", "end"},
         "main welcome"},
        {"a shown window hidden before set-up ends is waited for no longer",
         {"new main", "new welcome", "show welcome", "hide welcome", "end"},
         "welcome main"},
        {"a window shown once its page loaded is not waited for",
         {"new main", "new welcome", "show welcome", "end", "settle welcome", "show main", "settle main",
          "new late"},
         "welcome main late"},
        {"another window settling lets nothing go",
         {"new main", "new welcome", "show welcome", "end", "settle main", "hide main"},
         "welcome"},
        {"windows made after the let-go are built and load at once",
         {"new welcome", "show welcome", "end", "settle welcome", "new settings"},
         "welcome settings"},
        {"a window built visible loads at once and is not waited for",
         {"new main", "new+ pill", "end"},
         "pill main"},
    };
    for (const GateScenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        GateDriver shell;
        for (const std::string& step : scenario.steps) {
            shell.run(step);
        }
        EXPECT_EQ(shell.loads(), scenario.loads);
        EXPECT_EQ(shell.built(), scenario.loads);
    }
}

// The latest held page shown is the one waited for, and it is waited for once: a second settling or an
// end of set-up after the let-go loads nothing twice.
TEST(PageLoadGate, TheLatestShownHeldPageIsWaitedForAndTheHeldPagesGoOnce) {
    GateDriver shell;
    for (const char* step : {"new main", "new settings", "new welcome", "show welcome", "show settings"}) {
        shell.run(step);
    }
    EXPECT_FALSE(shell.waits_for_drawing("welcome"));
    EXPECT_TRUE(shell.waits_for_drawing("settings"));
    shell.run("settle welcome");
    EXPECT_EQ(shell.loads(), "welcome settings");
    shell.run("settle settings");
    EXPECT_EQ(shell.loads(), "welcome settings main");
    EXPECT_FALSE(shell.waits_for_drawing("settings"));
    for (const char* step : {"settle settings", "end", "hide settings"}) {
        shell.run(step);
    }
    EXPECT_EQ(shell.loads(), "welcome settings main");
}

}  // namespace
}  // namespace quorvale::platform
