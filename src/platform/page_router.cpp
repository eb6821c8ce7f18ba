/*
 * Carries messages between the pages and a PageHost: a page's text is parsed, sorted by kind, and
 * ends as a hello delivery, a refusal or an invocation. Invocations branch again: a name that is
 * no shell command goes to the host for the dispatcher, while a shell command must first pass the
 * window capability. Event commands are then settled here, against the subscription map that emit
 * reads to choose its receivers. Answers return through a PageReply, which posts to the main
 * thread. The host is held weakly, so it is locked before use.
 */
#include "platform/page_router.hpp"

#include <algorithm>

#include "platform/page_messages.hpp"
#include "platform/shell_commands.hpp"

namespace quorvale::platform {

namespace {

// Explicit ASCII ranges keep the result independent of the locale. "job:done/2" passes; an empty
// name, "job done" or one with a dot does not.
bool valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

// The argument's text, or none when it is missing or not a text.
std::optional<std::string> text_argument(const nlohmann::json& arguments, const char* key) {
    // On a JSON value that is not an object, find gives end(), so arguments of null or a bare
    // number count as a missing key here.
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::string missing_argument(std::string_view command, std::string_view key) {
    return json_text("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`");
}

}  // namespace

PageRouter::PageRouter(WindowCapability capability, std::weak_ptr<PageHost> host)
    : capability_(std::move(capability)), host_(std::move(host)) {}

void PageRouter::receive(std::string_view label, std::string_view text) {
    route(label, parse_page_message(text));
}

void PageRouter::route(std::string_view label, std::expected<PageMessage, std::string> message) {
    auto host = host_.lock();
    if (!host) {
        return;
    }
    if (!message) {
        // Nothing to answer: without an id the page cannot be told which call failed.
        return;
    }
    if (std::holds_alternative<PageHello>(*message)) {
        // A page that starts has no subscriptions yet, whatever the page before it had.
        forget_window(label);
        host->send_to_page(label, hello_delivery(label));
        return;
    }
    // A refusal already carries its JSON answer and id, so it takes the ordinary reply path and
    // never reaches the capability or a command.
    if (auto* refused = std::get_if<PageRefusal>(&*message)) {
        reply_to(label, refused->id)(false, std::move(refused->answer));
        return;
    }
    auto& call = std::get<PageInvoke>(*message);
    invoke(label, call.id, std::move(call.command), std::move(call.arguments));
}

// The closure owns a copy of the label, because it may run long after the caller's view has ended.
// It holds the host weakly, so a command still at work does not keep a closed shell alive.
PageReply PageRouter::reply_to(std::string_view label, std::uint64_t id) const {
    return [host = host_, label = std::string(label), id](bool ok, std::string answer) {
        auto alive = host.lock();
        if (!alive) {
            return;
        }
        // The answer goes into the delivery as JSON text, so a malformed one is replaced by a
        // failure and the page's call still gets its answer.
        if (!is_json(answer)) {
            ok = false;
            answer = json_text("the command's answer is not JSON");
        }
        // The host is locked anew inside the task: it may go away between the posting and the run.
        alive->post_to_main([host, label, id, ok, answer = std::move(answer)] {
            if (auto running = host.lock()) {
                running->send_to_page(label, answer_delivery(id, ok, answer));
            }
        });
    };
}

void PageRouter::invoke(std::string_view label, std::uint64_t id, std::string command,
                        json::Value arguments) {
    // Not tested for null: route, the only caller, keeps its own locked host for the whole call. A
    // new caller must do the same.
    auto host = host_.lock();
    PageReply reply = reply_to(label, id);
    if (!shell_command::is_shell_command(command)) {
        host->invoke_program_command(
            CommandCall{std::string(label), std::move(command), std::move(arguments), std::move(reply)});
        return;
    }
    // Program commands have left by now; this gate covers shell commands only, and it stands
    // before the event branch so that subscribing and emitting need the grant too.
    if (!capability_.allows(command, label)) {
        reply(false, json_text(command_not_allowed(command)));
        return;
    }
    if (command.starts_with("event.")) {
        event_command(label, command, arguments, reply);
        return;
    }
    host->invoke_shell_command(label, command, arguments, std::move(reply));
}

void PageRouter::event_command(std::string_view label, std::string_view command,
                               const nlohmann::json& arguments, const PageReply& reply) {
    const auto event = text_argument(arguments, "event");
    if (!event || !valid_event_name(*event)) {
        reply(false, missing_argument(command, "event"));
        return;
    }
    if (command == shell_command::event_listen || command == shell_command::event_unlisten) {
        // Only a non-negative integer passes as a handler id; -1, 1.5 and "1" are refused.
        const auto handler = arguments.find("handler");
        if (handler == arguments.end() || !handler->is_number_unsigned()) {
            reply(false, missing_argument(command, "handler"));
            return;
        }
        // Creates the entries when absent, for an unlisten as well, so an event may be left with
        // an empty set; listens therefore tests for emptiness. Ids form a set: listening twice
        // with id 7 stores it once, and a single unlisten removes it.
        auto& handlers = subscriptions_[std::string(label)][*event];
        if (command == shell_command::event_listen) {
            handlers.insert(handler->get<std::uint64_t>());
        } else {
            handlers.erase(handler->get<std::uint64_t>());
        }
        reply(true, "null");
        return;
    }
    const auto payload = arguments.find("payload");
    const std::string payload_text = payload == arguments.end() ? "null" : payload->dump();
    // emit sends to the pages directly while the reply is posted, so a page that listens to its
    // own event is handed the event before the answer.
    if (command == shell_command::event_emit) {
        emit(std::nullopt, *event, payload_text);
        reply(true, "null");
        return;
    }
    if (command == shell_command::event_emit_to) {
        const auto target = text_argument(arguments, "target");
        if (!target) {
            reply(false, missing_argument(command, "target"));
            return;
        }
        emit(*target, *event, payload_text);
        reply(true, "null");
        return;
    }
    // Reached by an event command that is none of the four above, even when the capability grants
    // it.
    reply(false, json_text(command_not_allowed(command)));
}

bool PageRouter::listens(std::string_view label, std::string_view event) const {
    const auto window = subscriptions_.find(label);
    if (window == subscriptions_.end()) {
        return false;
    }
    const auto handlers = window->second.find(event);
    return handlers != window->second.end() && !handlers->second.empty();
}

void PageRouter::emit(std::optional<std::string_view> target, std::string_view event,
                      std::string_view payload, EventReach reach) {
    auto host = host_.lock();
    if (!host) {
        return;
    }
    const std::string delivery = event_delivery(event, payload);
    for (const auto& [label, events] : subscriptions_) {
        // A target without a subscription simply receives nothing. The host is asked about
        // visibility last, and only for shown_listeners.
        if ((!target || *target == label) && listens(label, event) &&
            (reach == EventReach::listeners || host->page_shown(label))) {
            host->send_to_page(label, delivery);
        }
    }
}

void PageRouter::forget_window(std::string_view label) {
    if (auto found = subscriptions_.find(label); found != subscriptions_.end()) {
        subscriptions_.erase(found);
    }
}

}  // namespace quorvale::platform
