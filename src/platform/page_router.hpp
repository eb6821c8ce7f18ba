#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"
#include "platform/page_messages.hpp"
#include "platform/shell_builder.hpp"
#include "platform/window_capability.hpp"

namespace quorvale::platform {

// An answer to a page: success with the result's JSON text, or failure with the error's JSON text.
using PageReply = std::function<void(bool ok, std::string answer)>;

// What a shell offers the router: the page side of its windows. Called on the main thread, except
// post_to_main, which any thread may call.
class PageHost {
public:
    virtual ~PageHost() = default;
    // Hands one delivery (hello, answer or event) to the window's page, in the order of the calls.
    virtual void send_to_page(std::string_view label, const std::string& delivery) = 0;
    // A program command, for the dispatcher.
    virtual void invoke_program_command(CommandCall call) = 0;
    // A shell command that the window may call (the event commands excepted: the router keeps those).
    virtual void invoke_shell_command(std::string_view label, std::string_view command,
                                      const nlohmann::json& arguments, PageReply reply) = 0;
    // Queues a task for the main thread; tasks run in the order queued.
    virtual void post_to_main(std::function<void()> task) = 0;
    // Whether the window's page is on the screen: its window shown and not minimised.
    virtual bool page_shown(std::string_view label) = 0;
};

// Who an event reaches: every page that listens for it, or only those of them that are on the screen (for
// readings that a page only draws and the next reading replaces, which a hidden page would work on unseen).
enum class EventReach { listeners, shown_listeners };

// The command and event path between the pages and the program, the same for every shell: reads what a
// page sends, refuses shell commands the window capability does not grant, keeps each window's event
// subscriptions, hands program commands to the dispatcher and the answers back to the page that asked.
//
// Threading: receive, route, emit and forget_window run on the main thread only; the router has no lock.
// A message may be read (parse_page_message) on any thread beforehand and routed on the main thread. The
// replies handed to the dispatcher may be called from any thread: they post to the main thread, and do
// nothing once the host is gone.
class PageRouter {
public:
    PageRouter(WindowCapability capability, std::weak_ptr<PageHost> host);

    // Reads and routes one message; route takes a message read already, off the main thread.
    void receive(std::string_view label, std::string_view text);
    void route(std::string_view label, std::expected<PageMessage, std::string> message);
    // Sends an event to one window (target) or to all, where a page listens for it.
    void emit(std::optional<std::string_view> target, std::string_view event, std::string_view payload,
              EventReach reach = EventReach::listeners);
    void forget_window(std::string_view label);

    bool listens(std::string_view label, std::string_view event) const;

private:
    void invoke(std::string_view label, std::uint64_t id, std::string command, json::Value arguments);
    void event_command(std::string_view label, std::string_view command, const nlohmann::json& arguments,
                       const PageReply& reply);
    PageReply reply_to(std::string_view label, std::uint64_t id) const;

    WindowCapability capability_;
    std::weak_ptr<PageHost> host_;
    // window label -> event name -> the page's handler ids
    std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>>
        subscriptions_;
};

}  // namespace quorvale::platform
