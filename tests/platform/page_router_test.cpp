/*
 * Drives a PageRouter with the JSON text a page would send and checks what reaches a recording
 * host. receive hands program commands to the host at once and handles the event commands against
 * its own list of listeners. The answer to a program command waits in the host's task queue, so a
 * test must run the tasks before it looks for it, while the reply to a hello and the events from
 * emit are delivered directly. Tests clear the recorded deliveries wherever an earlier answer
 * would blur the next check.
 */
#include "platform/page_router.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

#include "platform/page_messages.hpp"

namespace quorvale::platform {
namespace {

// A shell's page side without windows: deliveries are recorded per window, main-thread tasks queue up
// until the test runs them, program commands wait for the test to answer them.
class RecordingHost final : public PageHost {
public:
    // Pairs of window label and text, in the order of delivery across all windows.
    std::vector<std::pair<std::string, std::string>> delivered;
    // Each call keeps its reply function, so a test decides when, in what order and with what text
    // a command is answered.
    std::vector<CommandCall> calls;
    std::deque<std::function<void()>> tasks;
    // The transparent comparison lets page_shown look up a string_view; with the plain one the
    // call would not compile, since a string_view does not turn into a std::string by itself.
    std::set<std::string, std::less<>> hidden;

    void send_to_page(std::string_view label, const std::string& delivery) override {
        delivered.emplace_back(label, delivery);
    }
    void invoke_program_command(CommandCall call) override { calls.push_back(std::move(call)); }
    void invoke_shell_command(std::string_view, std::string_view, const nlohmann::json&,
                              PageReply reply) override {
        reply(true, "\"done by the shell\"");
    }
    void post_to_main(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    bool page_shown(std::string_view label) override { return !hidden.contains(label); }

    void run_tasks() {
        while (!tasks.empty()) {
            // The task leaves the queue before it runs, so it may post others or run the queue
            // itself without being run twice. The loop goes on until the queue is empty, which
            // includes tasks posted meanwhile.
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::vector<std::string> deliveries_to(std::string_view label) const {
        std::vector<std::string> found;
        for (const auto& [to, text] : delivered) {
            if (to == label) {
                found.push_back(text);
            }
        }
        return found;
    }
};

// Only the command is escaped. The arguments go in as they are, so a test can pass duplicate keys,
// lone surrogates or endless brackets. For example, 7, x and {} give
// {"kind":"invoke","id":7,"command":"x","args":{}}.
std::string invoke_text(std::uint64_t id, std::string_view command, std::string_view arguments) {
    return R"({"kind":"invoke","id":)" + std::to_string(id) + R"(,"command":)" + json_text(command) +
           R"(,"args":)" + std::string(arguments) + "}";
}

class PageRouterTest : public ::testing::Test {
protected:
    // Must stay above the router: members are initialized in the order of their declaration, and
    // the router's initializer takes the host.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    // Both windows may use the shell commands listed here. Program commands such as get_settings
    // are not on the list and still reach the dispatcher.
    PageRouter router{WindowCapability({{.identifier = "all",
                                         .windows = {"main", "pill"},
                                         .commands = {"event.listen", "event.unlisten", "event.emit",
                                                      "event.emit_to", "window.minimize"}}}),
                      host};

    // Receives one call and runs the queue dry, so its answer is already recorded on return. Tests
    // that depend on the moment in between call receive themselves.
    void send(std::string_view label, std::uint64_t id, std::string_view command,
              std::string_view arguments) {
        router.receive(label, invoke_text(id, command, arguments));
        host->run_tasks();
    }
};

TEST_F(PageRouterTest, HelloAnswersTheWindowLabel) {
    router.receive("main", R"({"kind":"hello"})");
    // No tasks were run: the answer to a hello does not go through the queue.
    ASSERT_EQ(host->delivered.size(), 1u);
    EXPECT_EQ(host->delivered[0].second, R"({"kind":"hello","label":"main"})");
}

TEST_F(PageRouterTest, ProgramCommandsReachTheDispatcherAndTheirAnswersTheirPage) {
    // The arguments name the same key twice; the reader keeps the last value, so the command gets
    // {"a":2}.
    send("pill", 7, "recording_status", R"({ "a": 1, "a": 2 })");
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].window, "pill");
    EXPECT_EQ(host->calls[0].command, "recording_status");
    // The arguments are read once, here; the dispatcher's own reader judges them.
    EXPECT_EQ(host->calls[0].arguments, nlohmann::json::parse(R"({"a":2})"));
    host->calls[0].reply(true, R"({"recording":false})");
    EXPECT_TRUE(host->delivered.empty());  // only once the main thread runs
    host->run_tasks();
    EXPECT_EQ(host->deliveries_to("pill"),
              std::vector<std::string>{R"({"kind":"answer","id":7,"ok":true,"answer":{"recording":false}})"});
}

TEST_F(PageRouterTest, AnAnswerThatIsNotJsonBecomesAFailure) {
    send("main", 3, "get_settings", "{}");
    // The answer's text becomes part of the JSON delivered to the page, so text that does not
    // parse would spoil the whole message. The page gets a failure under the same id instead, and
    // its call does not stay open.
    host->calls[0].reply(true, "{not json");
    host->run_tasks();
    EXPECT_EQ(host->deliveries_to("main"),
              std::vector<std::string>{
                  R"({"kind":"answer","id":3,"ok":false,"answer":"the command's answer is not JSON"})"});
}

TEST_F(PageRouterTest, AnswersAfterTheShellIsGoneAreDropped) {
    send("main", 1, "get_settings", "{}");
    // Copied out first, since host is null after the reset and the recorded call can no longer be
    // reached through it.
    auto reply = host->calls[0].reply;
    host.reset();
    reply(true, "null");  // must not crash
}

TEST_F(PageRouterTest, MessagesWithoutACallIdAreIgnored) {
    // An id has to be a number that is not negative: -1 and the text "1" are no ids. Without one
    // the router has nothing to address an answer to, so it neither runs nor refuses the call.
    for (const char* text :
         {"", "[]", R"({"kind":"invoke"})", R"({"kind":"invoke","id":-1,"command":"x","args":{}})",
          R"({"kind":"invoke","id":"1","command":"x"})", R"({"kind":"other"})"}) {
        router.receive("main", text);
    }
    // Running the queue makes sure that an answer still waiting there would be noticed too.
    host->run_tasks();
    EXPECT_TRUE(host->delivered.empty());
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(PageRouterTest, EveryCallWithAnIdReachesTheDispatcherWhateverItsNameAndArguments) {
    // A command that is missing or no text becomes the empty name, and missing arguments become
    // {}. Arguments that are present keep their form, even null, so the dispatcher can judge them.
    const struct {
        const char* text;
        const char* command;
        const char* arguments;
    } cases[] = {
        {R"({"kind":"invoke","id":1,"command":"","args":{}})", "", "{}"},
        {R"({"kind":"invoke","id":2,"args":{}})", "", "{}"},
        {R"({"kind":"invoke","id":3,"command":7,"args":{}})", "", "{}"},
        {R"({"kind":"invoke","id":4,"command":"get_settings","args":null})", "get_settings", "null"},
        {R"({"kind":"invoke","id":5,"command":"set_language","args":[1,2]})", "set_language", "[1,2]"},
        {R"({"kind":"invoke","id":6,"command":"set_language","args":"x"})", "set_language", R"("x")"},
        {R"({"kind":"invoke","id":7,"command":"get_settings"})", "get_settings", "{}"},
    };
    for (const auto& each : cases) {
        router.receive("main", each.text);
    }
    // No tasks are needed: receive hands each call over before it returns, so calls[i] belongs to
    // cases[i].
    ASSERT_EQ(host->calls.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(host->calls[i].command, cases[i].command) << cases[i].text;
        EXPECT_EQ(host->calls[i].arguments.dump(), cases[i].arguments) << cases[i].text;
    }
}

TEST_F(PageRouterTest, ShellCommandsWithArgumentsThatAreNoObjectAreAnsweredWithTheirRefusal) {
    // None of these has an event member, so the refusal names `event`, the same as for an object
    // without a valid one.
    for (const char* arguments : {"null", "[1,2]", R"("x")"}) {
        host->delivered.clear();
        send("main", 4, "event.listen", arguments);
        EXPECT_EQ(
            host->deliveries_to("main"),
            std::vector<std::string>{R"({"kind":"answer","id":4,"ok":false,"answer":"invalid args `event` )"
                                     R"(for command `event.listen`"})"})
            << arguments;
    }
}

TEST_F(PageRouterTest, AMessageAboveTheLimitIsRefusedByItsIdUnread) {
    std::string text = R"({"token":"t","kind":"invoke","id":12,"command":"set_language","args":{"a":")";
    // The filler alone is as long as the limit, so with the text around it the message is certain
    // to be above. The id stands before the arguments and can be found without reading them.
    text.append(max_page_message_bytes, 'x');
    text += R"("}})";
    router.receive("main", text);
    host->run_tasks();
    EXPECT_TRUE(host->calls.empty());
    // The size in the answer is that of the whole message, not of its arguments.
    EXPECT_EQ(host->deliveries_to("main"),
              std::vector<std::string>{
                  R"({"kind":"answer","id":12,"ok":false,"answer":"the call is too large: )" +
                  std::to_string(text.size()) + R"( bytes, where at most 16 MiB are taken"})"});
    // Without an id before its arguments, there is no one to answer.
    host->delivered.clear();
    router.receive("main",
                   R"({"kind":"invoke","args":")" + std::string(max_page_message_bytes, 'x') + R"("})");
    host->run_tasks();
    EXPECT_TRUE(host->delivered.empty());
}

// What the reader cannot take is answered once by the call's id, with what was wrong, and runs nothing.
TEST_F(PageRouterTest, ACallTheReaderCannotTakeIsAnsweredByItsIdWithWhatWasWrong) {
    // Gives nested empty arrays: deep(2) is [[]]. The message's own object adds one level, so
    // deep(127) makes 128 and is refused.
    const auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The text cases are halves of surrogate pairs: a high one at the end, a low one without a
    // high one before it, and a high one followed by a plain letter. The brackets inside a text
    // must not count as nesting, or that case would get the wrong answer.
    const struct {
        std::string command;
        std::string arguments;
        const char* answer;
    } cases[] = {
        // With the message's own object, 128 levels.
        {"set_language", deep(127), "the call is nested too deeply"},
        {"event.emit", R"({"event":"a","payload":)" + deep(100000) + "}", "the call is nested too deeply"},
        {"set_language", R"({"a":"x\ud800"})", "the call is not valid text"},
        {"set_language", R"({"a":"\udc00 and [[[[ in text"})", "the call is not valid text"},
        {"event.emit", R"({"event":"a","payload":"\ud800\u0041"})", "the call is not valid text"},
    };
    std::uint64_t id = 20;
    for (const auto& each : cases) {
        host->delivered.clear();
        // Each case has its own id, from 21 on, so an answer left from another case could not pass
        // for this one.
        router.receive("main", invoke_text(++id, each.command, each.arguments));
        host->run_tasks();
        EXPECT_EQ(host->deliveries_to("main"),
                  std::vector<std::string>{R"({"kind":"answer","id":)" + std::to_string(id) +
                                           R"(,"ok":false,"answer":")" + each.answer + R"("})"})
            << each.arguments.substr(0, 80);
    }
    EXPECT_TRUE(host->calls.empty());
    // One level less is read and reaches the command.
    router.receive("main", invoke_text(++id, "set_language", deep(126)));
    // 126 arrays and the message's object make 127 levels, the deepest that is taken. The refused
    // calls left nothing behind, so this call is the first one recorded.
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].command, "set_language");
}

TEST_F(PageRouterTest, EventsReachOnlyTheWindowsThatListen) {
    send("main", 1, "event.listen", R"({"event":"recording-status","handler":1})");
    // Removes the answer to the listen call, so that only events are counted below.
    host->delivered.clear();
    router.emit(std::nullopt, "recording-status", R"({"recording":true})");
    router.emit(std::nullopt, "pipeline-status", "null");
    router.emit("pill", "recording-status", "1");
    // Of the three events one arrives: nobody listens for pipeline-status, and the third is meant
    // for pill, which has not subscribed.
    EXPECT_EQ(host->delivered.size(), 1u);
    EXPECT_EQ(host->deliveries_to("main"),
              std::vector<std::string>{
                  R"({"kind":"event","event":"recording-status","payload":{"recording":true}})"});

    send("main", 2, "event.unlisten", R"({"event":"recording-status","handler":1})");
    host->delivered.clear();
    router.emit(std::nullopt, "recording-status", "2");
    EXPECT_TRUE(host->delivered.empty());
}

// A reading that only a page on the screen draws skips the hidden windows; every other event reaches them.
TEST_F(PageRouterTest, ReadingsForTheShownWindowsSkipTheHiddenOnes) {
    for (const char* label : {"main", "pill"}) {
        send(label, 1, "event.listen", R"({"event":"recording-level","handler":1})");
    }
    host->hidden = {"main"};
    host->delivered.clear();
    router.emit(std::nullopt, "recording-level", "1", EventReach::shown_listeners);
    EXPECT_TRUE(host->deliveries_to("main").empty());
    EXPECT_EQ(host->deliveries_to("pill").size(), 1u);
    // Without a reach given, the event goes to hidden listeners as well.
    router.emit(std::nullopt, "recording-level", "2");
    EXPECT_EQ(host->deliveries_to("main").size(), 1u);

    // Hiding does not end the subscription: once shown, main gets the next reading without a new
    // listen.
    host->hidden.clear();
    router.emit(std::nullopt, "recording-level", "3", EventReach::shown_listeners);
    EXPECT_EQ(host->deliveries_to("main").back(),
              R"({"kind":"event","event":"recording-level","payload":3})");
}

TEST_F(PageRouterTest, PagesSendEventsToOneWindowOrAll) {
    // The two pages use different handler numbers for the same event. The delivered event carries
    // no number, so the same text serves both.
    send("main", 1, "event.listen", R"({"event":"ping","handler":1})");
    send("pill", 1, "event.listen", R"({"event":"ping","handler":4})");
    host->delivered.clear();
    send("pill", 2, "event.emit_to", R"({"event":"ping","target":"main","payload":[1]})");
    EXPECT_EQ(host->deliveries_to("main").front(), R"({"kind":"event","event":"ping","payload":[1]})");
    EXPECT_EQ(host->deliveries_to("pill").size(), 1u);  // its own answer only
    host->delivered.clear();
    // An event sent without a payload arrives with null, so the member is always there for the
    // page to read.
    send("main", 3, "event.emit", R"({"event":"ping"})");
    EXPECT_EQ(host->deliveries_to("pill").front(), R"({"kind":"event","event":"ping","payload":null})");
}

TEST_F(PageRouterTest, EventCommandsCheckTheirArguments) {
    // The three calls fail for different reasons: a name with a space and an exclamation mark, a
    // missing handler and a missing target. Each answer names the argument at fault.
    send("main", 1, "event.listen", R"({"event":"bad name!","handler":1})");
    send("main", 2, "event.listen", R"({"event":"ok"})");
    send("main", 3, "event.emit_to", R"({"event":"ok"})");
    const auto answers = host->deliveries_to("main");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(
        answers[0],
        R"({"kind":"answer","id":1,"ok":false,"answer":"invalid args `event` for command `event.listen`"})");
    EXPECT_EQ(
        answers[1],
        R"({"kind":"answer","id":2,"ok":false,"answer":"invalid args `handler` for command `event.listen`"})");
    EXPECT_EQ(
        answers[2],
        R"({"kind":"answer","id":3,"ok":false,"answer":"invalid args `target` for command `event.emit_to`"})");
}

TEST_F(PageRouterTest, AStartingPageHasNoSubscriptions) {
    send("main", 1, "event.listen", R"({"event":"ping","handler":1})");
    // A hello comes from a page that starts anew, whose earlier handlers are gone. Its old
    // subscriptions have to go with them, or events would be sent to handlers that no longer
    // exist.
    router.receive("main", R"({"kind":"hello"})");
    EXPECT_FALSE(router.listens("main", "ping"));
}

TEST_F(PageRouterTest, AnswersAndEventsKeepTheirOrder) {
    send("main", 1, "event.listen", R"({"event":"tick","handler":1})");
    host->delivered.clear();
    // Calls receive directly, without running tasks, so that both commands are open at the same
    // time.
    router.receive("main", invoke_text(2, "slow", "{}"));
    router.receive("main", invoke_text(3, "fast", "{}"));
    // The later call is answered first. Its answer is also delivered first, since the queue keeps
    // the order of the answers, not of the calls.
    host->calls[1].reply(true, "3");
    host->calls[0].reply(true, "2");
    // An event sent after the answers were queued arrives after them.
    host->post_to_main([this] { router.emit(std::nullopt, "tick", "0"); });
    // The event was posted as a task because emit delivers at once: called directly, it would have
    // overtaken both answers that still wait in the queue.
    host->run_tasks();
    const auto order = host->deliveries_to("main");
    ASSERT_EQ(order.size(), 3u);
    EXPECT_NE(order[0].find(R"("id":3)"), std::string::npos);
    EXPECT_NE(order[1].find(R"("id":2)"), std::string::npos);
    EXPECT_NE(order[2].find(R"("kind":"event")"), std::string::npos);
}

}  // namespace
}  // namespace quorvale::platform
