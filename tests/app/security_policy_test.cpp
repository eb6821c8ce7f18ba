/*
 * Checks which window may call which command by sending raw "invoke" messages through a router
 * built on the program's own capability. The host behind the router answers success to whatever
 * reaches it, so a failed answer can only be the router's refusal. The expected rights are written
 * out a second time in a plain function and compared for each pair of window and command. Further
 * tests cover label patterns and the text of the content security policy.
 */
#include "app/security_policy.hpp"

#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "platform/page_messages.hpp"
#include "platform/page_router.hpp"
#include "platform/shell_commands.hpp"

namespace quorvale::app {
namespace {

namespace sc = platform::shell_command;

// Answers every shell command the router lets through, so that what comes back tells allowed from refused.
class AnsweringHost final : public platform::PageHost {
public:
    // Deliveries in the order they were sent. The tests clear it before each request, so the first
    // entry belongs to the request just made.
    std::vector<std::string> answers;
    void send_to_page(std::string_view, const std::string& delivery) override { answers.push_back(delivery); }
    void invoke_program_command(platform::CommandCall call) override {
        call.reply(true, "\"program\"");
    }
    void invoke_shell_command(std::string_view, std::string_view, const nlohmann::json&,
                              platform::PageReply reply) override {
        reply(true, "\"shell\"");
    }
    // Runs the task at once on the caller's stack, so an answer that goes this way is already
    // recorded when the router's receive returns.
    void post_to_main(std::function<void()> task) override { task(); }
    bool page_shown(std::string_view) override { return true; }
};

// The names written as plain strings match no case in allowed_windows, so they are expected to be
// refused in all six windows.
const std::vector<std::string_view> every_command = {
    sc::event_listen,
    sc::event_unlisten,
    sc::event_emit,
    sc::event_emit_to,
    sc::window_start_dragging,
    sc::window_close,
    sc::window_minimize,
    sc::window_toggle_maximize,
    sc::window_internal_toggle_maximize,
    sc::window_is_maximized,
    sc::window_hold_keyboard,
    sc::clipboard_write_text,
    sc::clipboard_write_html,
    sc::dialog_open,
    "clipboard.read_text",
    "dialog.save",
    "dialog.message",
    "window.set_size",
    "window.show",
    "window.set_position",
    "autostart.enable",
    "updater.check",
    "tray.new",
    "global_shortcut.register",
    "webview.create",
};

// The windows that may call each command; every other window is refused it.
std::vector<std::string> allowed_windows(std::string_view command) {
    // Matched by prefix, so one case serves the whole event family; the comparisons below name
    // their commands singly.
    if (command.starts_with("event.")) {
        return {"main", "settings", "welcome", "popup", "pill", "snip"};
    }
    if (command == sc::window_start_dragging) {
        return {"main", "settings", "welcome", "pill"};
    }
    if (command == sc::window_close || command == sc::window_minimize ||
        command == sc::window_toggle_maximize || command == sc::window_is_maximized) {
        return {"main", "settings", "welcome"};
    }
    if (command == sc::window_hold_keyboard) {
        return {"settings", "welcome"};
    }
    if (command == sc::window_internal_toggle_maximize || command == sc::clipboard_write_text ||
        command == sc::clipboard_write_html || command == sc::dialog_open) {
        return {"main", "settings"};
    }
    // A command without a case above is expected to be refused everywhere, so adding one to the
    // list without a case here tests its refusal.
    return {};
}

TEST(WindowCapability, EachWindowMayCallExactlyItsShellCommands) {
    auto host = std::make_shared<AnsweringHost>();
    platform::PageRouter router(generate_app_context({}).capability, host);
    for (const char* window : {"main", "settings", "welcome", "popup", "pill", "snip"}) {
        for (std::string_view command : every_command) {
            host->answers.clear();
            // One argument object goes with every command; the host does not look at it.
            const std::string arguments = R"({"event":"x","target":"main","handler":1})";
            router.receive(window, R"({"kind":"invoke","id":1,"command":)" + platform::json_text(command) +
                                       R"(,"args":)" + arguments + "}");
            // A refusal has to be answered too, and just once. The assertion ends the test here
            // because the first answer is read next.
            ASSERT_EQ(host->answers.size(), 1u) << window << " " << command;
            const auto allowed = allowed_windows(command);
            if (std::find(allowed.begin(), allowed.end(), window) != allowed.end()) {
                EXPECT_NE(host->answers[0].find(R"("ok":true)"), std::string::npos)
                    << window << " " << command;
            } else {
                // The whole text is compared, so the request's id must come back and the command
                // must be named in the refusal.
                EXPECT_EQ(host->answers[0], R"({"kind":"answer","id":1,"ok":false,"answer":"Command )" +
                                                std::string(command) + R"( not allowed by ACL"})")
                    << window;
            }
        }
    }
}

TEST(WindowCapability, EveryPageMayCallEveryProgramCommand) {
    auto host = std::make_shared<AnsweringHost>();
    platform::PageRouter router(generate_app_context({}).capability, host);
    for (const char* window : {"main", "settings", "welcome", "popup", "pill", "snip"}) {
        host->answers.clear();
        // The host answers "program" on this path and "shell" on the other, so the expected text
        // also proves which way the command was sent.
        router.receive(window, R"({"kind":"invoke","id":9,"command":"quick_start","args":{}})");
        EXPECT_EQ(host->answers,
                  std::vector<std::string>{R"({"kind":"answer","id":9,"ok":true,"answer":"program"})"});
    }
}

TEST(WindowCapability, LabelsAreMatchedAsPatterns) {
    // The star stands for the rest of the label after "snip-": "snip-2" matches, while "snip"
    // lacks the dash and does not. The last check shows that a matching window gains no command
    // outside the group's list.
    const platform::WindowCapability capability(
        {{.identifier = "g", .windows = {"snip-*"}, .commands = {"a.b"}}});
    EXPECT_TRUE(capability.allows("a.b", "snip-2"));
    EXPECT_FALSE(capability.allows("a.b", "snip"));
    EXPECT_FALSE(capability.allows("a.c", "snip-2"));
}

TEST(ContentSecurityPolicy, AdmitsOnlyTheProgramsOwnSources) {
    const std::string policy(content_security_policy);
    EXPECT_EQ(generate_app_context({}).content_security_policy, policy);
    for (const char* directive : {"default-src 'self'", "img-src 'self' asset: data:", "connect-src 'self'",
                                  "style-src 'self' 'unsafe-inline'", "base-uri 'self'", "object-src 'none'",
                                  "frame-ancestors 'none'", "frame-src 'none'"}) {
        // Looks for each directive anywhere in the policy, so their order is free but their
        // sources must follow in exactly this order.
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    // Scripts and fonts fall back to default-src: no inline scripts and no "data:" fonts.
    EXPECT_EQ(policy.find("script-src"), std::string::npos);
    EXPECT_EQ(policy.find("font-src"), std::string::npos);
}

}  // namespace
}  // namespace quorvale::app
