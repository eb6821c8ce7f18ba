/*
 * Serves the program's pages over local HTTP and turns browser requests into router calls on the
 * inner shell's main loop. A command registers a promise under a fresh id and is routed; its
 * answer comes back through send_to_page, which finds the promise by that id and so wakes the
 * request's thread. Events leave by another way: they queue per window label, and a long-lived
 * response drains the queue. The builder makes the host listen before it runs the program's setup,
 * because listening creates the router, and publishes the host to waiting threads only after setup
 * succeeds.
 */
#include "support/loopback_shell.hpp"

#include <charconv>
#include <random>

#include "json/parse.hpp"

#include "platform/page_messages.hpp"
#include "platform/page_server.hpp"
#include "platform/shell_command_arguments.hpp"
#include "platform/shell_commands.hpp"
#include "support/time_limits.hpp"

namespace quorvale::testing {

namespace {

constexpr const char* cookie_name = "quorvale_token";

// Joins four 32-bit draws, each as eight zero-padded hex digits, into 32 characters; a draw of 42
// adds "0000002a".
std::string random_token() {
    std::random_device device;
    std::string token;
    for (int index = 0; index < 4; ++index) {
        // Eight hex digits and the terminating null.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", device());
        token += part;
    }
    return token;
}

// Walks the semicolon-separated Cookie header and returns the value of the first item with this
// name, or none. In "a=1; quorvale_token=xy" the second item loses its leading space and yields
// "xy".
std::optional<std::string> cookie_value(const httplib::Request& request, std::string_view name) {
    const std::string cookies = request.get_header_value("Cookie");
    std::string_view rest = cookies;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view item = rest.substr(0, end);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        // The equals sign must follow the name directly, so "quorvale_token2=z" does not match;
        // the size test comes first to keep the index in range.
        if (item.starts_with(name) && item.size() > name.size() && item[name.size()] == '=') {
            return std::string(item.substr(name.size() + 1));
        }
        // After the last item end is npos, and end + 1 would wrap to 0 and start the same text
        // again, so an empty view ends the loop instead.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::nullopt;
}

void refuse(httplib::Response& response, const std::string& why) {
    response.status = 403;
    response.set_content(why, "text/plain");
}

}  // namespace

LoopbackShell::LoopbackShell(platform::ShellConfig config)
    : LoopbackShell(std::move(config), std::make_shared<FakeShell>()) {}

// The base is initialized before the members, so it is given inner while the pointer is still
// there; the member takes it by move afterwards.
LoopbackShell::LoopbackShell(platform::ShellConfig config, std::shared_ptr<FakeShell> inner)
    : ForwardingShell(inner),
      config_(std::move(config)),
      inner_(std::move(inner)),
      known_folders_(platform::XdgEnvironment::from_process()),
      token_(random_token()) {
    inner_->set_main_thread(FakeShell::MainThread::queued);
}

// Marks each stream closed under its own mutex and wakes it, so that an event response blocked in
// its wait sees the flag and ends instead of holding its server thread.
LoopbackShell::~LoopbackShell() {
    server_.stop();
    std::lock_guard lock(streams_mutex_);
    for (auto& [label, stream] : streams_) {
        std::lock_guard stream_lock(stream->mutex);
        stream->closed = true;
        stream->wake.notify_all();
    }
}

bool LoopbackShell::listen() {
    // The weak pointer keeps the router, a member of this object, from owning its owner.
    // shared_from_this throws unless a shared_ptr already holds the object, so this step cannot
    // move into the constructor.
    router_.emplace(config_.context.capability, std::weak_ptr<platform::PageHost>(shared_from_this()));
    // Answers go out at once rather than after the peer's delayed acknowledgement (about 40 ms a call).
    server_.set_tcp_nodelay(true);
    // cpp-httplib compresses what it sends whenever the browser accepts it, with brotli at its slowest
    // setting: a 350 kB answer took the host a second, which the desktop shell, handing everything over in
    // memory, never spends. The browser's wish is dropped before any route sees the request (the server
    // owns the request; only its handlers see it as const).
    server_.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        // Unhandled lets the request go on to the routes below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Post("/__quorvale/hello",
                 [this](const httplib::Request& q, httplib::Response& r) { hello(q, r); });
    server_.Post("/__quorvale/invoke",
                 [this](const httplib::Request& q, httplib::Response& r) { invoke(q, r); });
    server_.Get("/__quorvale/events",
                [this](const httplib::Request& q, httplib::Response& r) { events(q, r); });
    server_.Get("/__quorvale/clipboard", [this](const httplib::Request& q, httplib::Response& r) {
        if (!admitted(q, false)) {
            refuse(r, "refused");
            return;
        }
        // A server thread reads the record here while the main loop may be writing it. Before the
        // first write it dumps as null.
        std::lock_guard lock(clipboard_mutex_);
        r.set_content(clipboard_.dump(), "application/json");
    });
    server_.Get("/__quorvale/asset/.*", [this](const httplib::Request& q, httplib::Response& r) { asset(q, r); });
    // The catch-all has to be added last: httplib tries the routes of a method in the order they
    // were added, and this one would otherwise swallow the events, clipboard and asset requests.
    server_.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { serve(q, r); });
    const int bound = server_.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        return false;
    }
    // Set before the server's thread starts, because admitted builds the expected Host from the
    // port and reads it without a lock.
    port_ = static_cast<std::uint16_t>(bound);
    // The socket already listens, so a browser may connect as soon as this returns; its request
    // waits until the loop accepts it.
    server_thread_ = std::jthread([this] { server_.listen_after_bind(); });
    return true;
}

std::string LoopbackShell::page_address(std::string_view page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(page) + "?token=" + token_;
}

bool LoopbackShell::admitted(const httplib::Request& request, bool needs_origin) const {
    const std::string origin = "127.0.0.1:" + std::to_string(port_);
    if (request.get_header_value("Host") != origin) {
        return false;
    }
    // Browsers leave the Origin header out of ordinary same-origin GET requests, so only the two
    // POST routes, hello and invoke, ask for it.
    if (needs_origin && request.get_header_value("Origin") != "http://" + origin) {
        return false;
    }
    const bool by_query = request.has_param("token") && request.get_param_value("token") == token_;
    // A missing cookie is an empty optional, which never equals the token string.
    return by_query || cookie_value(request, cookie_name) == token_;
}

void LoopbackShell::serve(const httplib::Request& request, httplib::Response& response) {
    if (!admitted(request, false)) {
        refuse(response, "refused");
        return;
    }
    const platform::PageResponse page =
        platform::serve_page(config_.context.assets, config_.context.content_security_policy, request.path);
    response.status = page.status;
    response.set_content(page.body, page.content_type);
    if (!page.content_security_policy.empty()) {
        response.set_header("Content-Security-Policy", page.content_security_policy);
    }
    // A page opened with the token in its address gets it back as a cookie, so the scripts, styles
    // and calls that follow pass admitted without carrying it. HttpOnly hides the cookie from page
    // scripts, and SameSite=Strict keeps it off requests that other sites start.
    if (request.has_param("token")) {
        response.set_header("Set-Cookie",
                            std::string(cookie_name) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    }
}

// The inner shell goes first, and its failure returns before this host's scope changes. Both need
// the file: the records for tests that look there, and assets_ because the asset route serves from
// it.
base::Status LoopbackShell::allow_asset_file(const std::filesystem::path& file) {
    TRY(inner_->allow_asset_file(file));
    return assets_.allow(file);
}

void LoopbackShell::hold_asset(const std::filesystem::path& file, platform::HeldAsset asset) {
    // This call has to come first, since the scope then takes the asset by move.
    inner_->hold_asset(file, asset);
    assets_.hold(file, std::move(asset));
}

void LoopbackShell::withdraw_asset(const std::filesystem::path& file) {
    inner_->withdraw_asset(file);
    assets_.withdraw(file);
}

void LoopbackShell::asset(const httplib::Request& request, httplib::Response& response) {
    if (!admitted(request, false)) {
        refuse(response, "refused");
        return;
    }
    // The rest of the path, still percent-encoded, is the file's, as the shell's asset scheme carries it.
    constexpr std::string_view prefix = "/__quorvale/asset";
    // The raw target is used because httplib has already decoded request.path. From
    // "/__quorvale/asset/tmp/a%20b.png?v=1" the query is cut and then the prefix, which leaves
    // "/tmp/a%20b.png" with its leading slash.
    std::string_view target = request.target;
    target = target.substr(0, target.find('?'));
    if (!target.starts_with(prefix)) {
        refuse(response, "refused");
        return;
    }
    target.remove_prefix(prefix.size());
    const platform::PageResponse file = platform::serve_asset_file(assets_, target);
    response.status = file.status;
    response.set_content(file.body, file.content_type);
}

// Ignores leading slashes and takes an empty name as index.html. An entry whose url is
// "note.html?id=1" matches both that full text and plain "note.html"; where several entries differ
// only in their query, the plain name gives the first of them.
std::optional<std::string> LoopbackShell::label_of_page(std::string_view page) const {
    std::string_view name = page;
    while (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    if (name.empty()) {
        name = "index.html";
    }
    for (const platform::WindowEntry& entry : config_.context.windows) {
        if (entry.url == name || entry.url.starts_with(std::string(name) + "?")) {
            return entry.label;
        }
    }
    return std::nullopt;
}

// Tells a fresh page which window it is: the page sends its name, label_of_page finds the label,
// and the inner shell must have a window of that label.
void LoopbackShell::hello(const httplib::Request& request, httplib::Response& response) {
    if (!admitted(request, true)) {
        refuse(response, "refused");
        return;
    }
    // With exceptions off, a body that is not JSON parses to a discarded value, which is no
    // object, so it ends in the same refusal as an unknown page.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const auto page = body.is_object() && body.contains("page") && body["page"].is_string()
                          ? label_of_page(body["page"].get<std::string>())
                          : std::nullopt;
    if (!page || !inner_->has_window(*page)) {
        refuse(response, "no window shows this page");
        return;
    }
    // Through the router as the desktop's bridge says hello: a fresh page has no subscriptions.
    inner_->run_on_main([this, label = *page] { router_->receive(label, R"({"kind":"hello"})"); });
    response.set_content(R"({"ok":true,"answer":{"label":)" + platform::json_text(*page) + "}}",
                         "application/json");
}

namespace {

// The call as the page's bridge message would read, read once here: the body's arguments become the call's
// without being written out and read again on the main loop. None for a body that does not read or nests
// too deeply, or one near the size limit, which go the long way (below) so that the router refuses them
// as it refuses such a message.
std::optional<platform::PageInvoke> read_call(std::uint64_t id, const httplib::Request& request,
                                              std::string& window, bool& malformed) {
    // The 1024 bytes leave room for the envelope that invoke puts around the command and arguments
    // when it rebuilds the message as text.
    if (request.body.size() + 1024 > platform::max_page_message_bytes) {
        return std::nullopt;
    }
    json::Value body = json::parse(request.body);
    if (body.is_discarded()) {
        return std::nullopt;
    }
    // end() stands both for a missing field and for a body that is no object, so one test below
    // covers the two.
    const auto label = body.is_object() ? body.find("window") : body.end();
    const auto command = body.is_object() ? body.find("command") : body.end();
    const auto arguments = body.is_object() ? body.find("args") : body.end();
    if (label == body.end() || !label->is_string() || command == body.end() || !command->is_string() ||
        arguments == body.end() || !arguments->is_object()) {
        // Readable JSON of the wrong shape sets the flag, and invoke then answers 400 without
        // parsing the body a second time.
        malformed = true;
        return std::nullopt;
    }
    // Strings and arguments are moved out of body, a local that is not read again, so large
    // arguments are not copied.
    window = std::move(label->get_ref<std::string&>());
    return platform::PageInvoke{id, std::move(command->get_ref<std::string&>()), std::move(*arguments)};
}

}  // namespace

// Runs a page's command as one blocking request: it registers a promise, has the router run the
// call, and replies with the delivery that send_to_page puts into the promise. A body of the wrong
// shape gets 400, and its promise is removed first.
void LoopbackShell::invoke(const httplib::Request& request, httplib::Response& response) {
    if (!admitted(request, true)) {
        refuse(response, "refused");
        return;
    }
    std::uint64_t id = 0;
    std::future<std::string> answer;
    {
        // The promise must be registered before the call is routed: the answer can come while
        // routing is still under way, and send_to_page drops an answer whose id it does not find.
        std::lock_guard lock(pending_mutex_);
        id = next_call_++;
        answer = pending_[id].get_future();
    }
    const auto forget = [&] {
        std::lock_guard lock(pending_mutex_);
        pending_.erase(id);
    };
    std::string window;
    bool malformed = false;
    // The routed task holds its own share of the message, so the message stays valid even if this
    // thread stops waiting before the task runs.
    auto message = std::make_shared<std::expected<platform::PageMessage, std::string>>();
    if (auto call = read_call(id, request, window, malformed)) {
        *message = std::move(*call);
    } else if (malformed) {
        forget();
        response.status = 400;
        response.set_content("malformed command", "text/plain");
        return;
    } else {
        // The long way rebuilds the call as the text of a page message, so that parse_page_message
        // judges it. Id 7 and command "save" with no arguments become
        // {"kind":"invoke","id":7,"command":"save","args":{}}.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("window") || !body["window"].is_string() ||
            !body.contains("command") || !body["command"].is_string() || !body.contains("args") ||
            !body["args"].is_object()) {
            forget();
            response.status = 400;
            response.set_content("malformed command", "text/plain");
            return;
        }
        // The window is not part of the rebuilt message; it goes to the router separately as the
        // caller's label.
        window = body["window"].get<std::string>();
        *message = platform::parse_page_message(R"({"kind":"invoke","id":)" + std::to_string(id) +
                                                R"(,"command":)" +
                                                platform::json_text(body["command"].get<std::string>()) +
                                                R"(,"args":)" + body["args"].dump() + "}");
    }
    // The call is routed, and its answer taken off the queue, by this thread in the main loop's place
    // whenever the loop is free: no hand-over to the main thread and back for either.
    const bool answered = inner_->run_on_main_until(
        [this, label = std::move(window), message] { router_->route(label, std::move(*message)); },
        [&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15)));
    if (!answered) {
        forget();
        // An answer may have come between the wait and the forgetting.
        if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            response.status = 504;
            response.set_content("no answer", "text/plain");
            return;
        }
    }
    // The delivery as the core wrote it: its "ok" and "answer" are what the page reads.
    response.set_content(answer.get(), "application/json");
}

// Finds or creates the queue of a window label, so either side may come first: events sent before
// the page opens its stream wait here, and a page that reconnects finds the same queue. The lock
// covers only the map; callers then lock the stream's own mutex.
std::shared_ptr<LoopbackShell::EventStream> LoopbackShell::stream_for(const std::string& label) {
    std::lock_guard lock(streams_mutex_);
    auto& stream = streams_[label];
    if (!stream) {
        stream = std::make_shared<EventStream>();
    }
    return stream;
}

void LoopbackShell::events(const httplib::Request& request, httplib::Response& response) {
    if (!admitted(request, false) || !request.has_param("window")) {
        refuse(response, "refused");
        return;
    }
    auto stream = stream_for(request.get_param_value("window"));
    response.set_header("Cache-Control", "no-store");
    // httplib calls the provider again as long as it returns true. It captures the stream's shared
    // pointer and not the host, so the queue lives as long as the response does.
    response.set_chunked_content_provider(
        "text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(stream->mutex);
            // The wait ends after a second even without events, so that an idle stream still
            // writes something and a connection the browser has dropped shows up as a failed
            // write.
            stream->wake.wait_for(lock, std::chrono::seconds(1),
                                  [&] { return stream->closed || !stream->events.empty(); });
            // Closed is tested before the queue, so events still queued at shutdown are not sent.
            if (stream->closed) {
                sink.done();
                return false;
            }
            if (stream->events.empty()) {
                // In the event-stream format a line that starts with a colon is a comment, which
                // the page's listeners do not see.
                const std::string keep_alive = ": idle\n\n";
                return sink.write(keep_alive.data(), keep_alive.size());
            }
            while (!stream->events.empty()) {
                // The blank line ends an event, and a raw newline inside a delivery would cut its
                // data short, so a delivery has to be a single line.
                const std::string chunk = "data: " + stream->events.front() + "\n\n";
                stream->events.pop_front();
                if (!sink.write(chunk.data(), chunk.size())) {
                    return false;
                }
            }
            return true;
        });
}

namespace {

// The call id of an answer delivery, read from the opening that answer_delivery writes; none for any other.
std::optional<std::uint64_t> answer_id(std::string_view delivery) {
    constexpr std::string_view opening = R"({"kind":"answer","id":)";
    if (!delivery.starts_with(opening)) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    const char* start = delivery.data() + opening.size();
    const auto [end, error] = std::from_chars(start, delivery.data() + delivery.size(), id);
    // The digits must be followed by a comma. An opening followed by "42," gives 42, while
    // "42.5,", a number too large for 64 bits or text that stops after the digits gives none, and
    // send_to_page then parses the whole delivery. The end is compared before it is read.
    if (error != std::errc() || end == start || end == delivery.data() + delivery.size() || *end != ',') {
        return std::nullopt;
    }
    return id;
}

}  // namespace

// Sorts deliveries by their opening text, which spares parsing large ones. An answer goes to the
// promise of its call whatever the label, an event joins the label's queue, and other kinds are
// dropped.
void LoopbackShell::send_to_page(std::string_view label, const std::string& delivery) {
    std::optional<std::uint64_t> id = answer_id(delivery);
    bool event = delivery.starts_with(R"({"kind":"event",)");
    if (!id && !event) {
        // Not as the router writes them: read it whole.
        const auto message = nlohmann::json::parse(delivery, nullptr, false);
        if (!message.is_object()) {
            return;
        }
        const auto kind = message.value("kind", std::string());
        if (kind == "answer") {
            // A missing id becomes 0, which matches no call because ids start at 1, so such an
            // answer is dropped below.
            id = message.value("id", std::uint64_t{0});
        }
        event = kind == "event";
    }
    if (id) {
        std::promise<std::string> answer;
        {
            std::lock_guard lock(pending_mutex_);
            const auto found = pending_.find(*id);
            // The call was answered already or has been forgotten, so a late or second answer
            // changes nothing.
            if (found == pending_.end()) {
                return;
            }
            answer = std::move(found->second);
            pending_.erase(found);
        }
        // Fulfilled after the mutex is released, so the request thread that wakes does not have to
        // wait for it.
        answer.set_value(delivery);
    } else if (event) {
        auto stream = stream_for(std::string(label));
        std::lock_guard lock(stream->mutex);
        stream->events.push_back(delivery);
        stream->wake.notify_all();
    }
}

void LoopbackShell::invoke_program_command(platform::CommandCall call) {
    if (config_.invoke) {
        config_.invoke(shared_from_this(), std::move(call));
    } else {
        // Without a program handler the page gets a failed answer at once instead of waiting for
        // the deadline.
        call.reply(false, platform::json_text("unknown command " + call.command));
    }
}

// Replaces both parts at each write, so the HTML of an earlier copy cannot linger beside newer
// plain text.
void LoopbackShell::keep_clipboard(nlohmann::json html, const std::string& text) {
    std::lock_guard lock(clipboard_mutex_);
    clipboard_ = {{"html", std::move(html)}, {"text", text}};
}

void LoopbackShell::invoke_shell_command(std::string_view label, std::string_view command,
                                         const nlohmann::json& arguments, platform::PageReply reply) {
    namespace sc = platform::shell_command;
    namespace args = platform::shell_arguments;
    // A browser has no native window, clipboard or dialog of ours. The maximized state is kept as a record
    // so that a page's window buttons can be driven; the browser's viewport stands for the window's size.
    // The open dialog answers what the test scripted (script_dialog), as the records' dialogs do.
    if (command == sc::dialog_open) {
        const auto read = platform::read_shell_arguments<args::OpenDialog>(command, arguments, reply);
        // The reader is given reply too, so this branch and the others like it leave without
        // replying themselves when the arguments do not read.
        if (!read) {
            return;
        }
        const platform::OpenDialogOptions options = platform::open_dialog_options(*read);
        auto chosen = inner_->open_dialog(options);
        if (!chosen) {
            reply(false, platform::json_text(chosen.error().message()));
            return;
        }
        // With multiple set the answer is an array, empty when nothing was chosen; otherwise it is
        // one path or null. Choosing /a.txt gives ["/a.txt"] in the first case and "/a.txt" in the
        // second.
        nlohmann::json answer = nullptr;
        if (options.multiple) {
            answer = nlohmann::json::array();
            for (const auto& path : *chosen) {
                answer.push_back(path.string());
            }
        } else if (!chosen->empty()) {
            answer = chosen->front().string();
        }
        reply(true, answer.dump());
        return;
    }
    // The clipboard is a record the test reads back at "/__quorvale/clipboard": the HTML, if any, and the text.
    if (command == sc::clipboard_write_text) {
        const auto read = platform::read_shell_arguments<args::ClipboardText>(command, arguments, reply);
        if (!read) {
            return;
        }
        keep_clipboard(nullptr, read->text);
        reply(true, "null");
        return;
    }
    if (command == sc::clipboard_write_html) {
        const auto read = platform::read_shell_arguments<args::ClipboardHtml>(command, arguments, reply);
        if (!read) {
            return;
        }
        keep_clipboard(read->html, read->altText);
        reply(true, "null");
        return;
    }
    if (command == sc::window_toggle_maximize) {
        // A label seen for the first time is entered as false and flipped at once, so the first
        // toggle leaves it true and the second false.
        auto [entry, added] = maximized_.try_emplace(std::string(label), false);
        entry->second = !entry->second;
        reply(true, "null");
        return;
    }
    // A browser page holds its own keys; the hold reaches the inner shell, which tests may watch.
    if (command == sc::window_hold_keyboard) {
        const auto read = platform::read_shell_arguments<args::HoldKeyboard>(command, arguments, reply);
        if (!read) {
            return;
        }
        const auto status = inner_->hold_keyboard(label, read->held);
        reply(status.has_value(), status ? "null" : platform::json_text(status.error().message()));
        return;
    }
    if (command == sc::window_is_maximized) {
        // A window that was never toggled has no entry and counts as not maximized.
        const auto entry = maximized_.find(label);
        reply(true, entry != maximized_.end() && entry->second ? "true" : "false");
        return;
    }
    reply(false, platform::json_text("the loopback host has no " + std::string(command)));
}

// Uses the real key grabs once grab_shortcuts_on has opened a display, and the records until then.
// The mutex keeps grabs_ from being replaced during the call.
base::Status LoopbackShell::register_shortcut(platform::ShortcutKey key) {
    std::lock_guard lock(grabs_mutex_);
    return grabs_ ? grabs_->grab(key) : inner_->register_shortcut(key);
}

base::Status LoopbackShell::unregister_shortcut(platform::ShortcutKey key) {
    std::lock_guard lock(grabs_mutex_);
    return grabs_ ? grabs_->ungrab(key) : inner_->unregister_shortcut(key);
}

// Sends press and release within one task, so no other task of the main loop comes between them.
// The key need not be registered.
void LoopbackShell::press_shortcut(platform::ShortcutKey key) {
    inner_->run_on_main([this, key] {
        if (config_.shortcut_event) {
            config_.shortcut_event(shared_from_this(), key, platform::ShortcutState::pressed);
            config_.shortcut_event(shared_from_this(), key, platform::ShortcutState::released);
        }
    });
}

bool LoopbackShell::grab_shortcuts_on(const std::string& display) {
    // Opened before the lock is taken, so a slow connection does not hold up other shortcut calls.
    auto opened = platform::X11KeyGrabs::open(display);
    std::lock_guard lock(grabs_mutex_);
    grabs_ = std::move(opened);
    return grabs_.has_value();
}

// Only asks: the handler runs on the calling thread and decides what happens, and without a
// handler the window stays although the call succeeds.
base::Status LoopbackShell::request_window_close(std::string_view label) {
    if (!inner_->has_window(label)) {
        return base::fail(platform::window_not_found(label));
    }
    if (config_.window_event) {
        config_.window_event(shared_from_this(), label,
                             platform::WindowEvent{platform::WindowEvent::Kind::close_requested});
    }
    return {};
}

// The task may run after the caller's text is gone, so it takes copies of the views. Success means
// that the event was handed to the main loop, not that a page received it.
base::Status LoopbackShell::emit_to(std::string_view label, std::string_view event, std::string_view payload) {
    inner_->run_on_main([this, label = std::string(label), event = std::string(event),
                         payload = std::string(payload)] { router_->emit(label, event, payload); });
    return {};
}

base::Status LoopbackShell::emit_to_shown(std::string_view event, std::string_view payload) {
    inner_->run_on_main([this, event = std::string(event), payload = std::string(payload)] {
        router_->emit(std::nullopt, event, payload, platform::EventReach::shown_listeners);
    });
    return {};
}

base::Status LoopbackShell::emit_all(std::string_view event, std::string_view payload) {
    inner_->run_on_main([this, event = std::string(event), payload = std::string(payload)] {
        router_->emit(std::nullopt, event, payload);
    });
    return {};
}

int LoopbackShell::run_loop() {
    const int code = inner_->run_until_exit();
    // The hook runs before the server stops, so pages can still reach the host during it.
    if (config_.exit_hook) {
        config_.exit_hook(shared_from_this());
    }
    server_.stop();
    return code;
}

base::Result<platform::ShellHandle> LoopbackShellBuilder::build(platform::ShellConfig config) {
    // Taken out before config is moved into the shell, since setup runs only once the shell exists
    // and listens.
    auto setup = std::move(config.setup);
    auto shell = std::make_shared<LoopbackShell>(std::move(config));
    if (!shell->listen()) {
        return base::fail(base::AppError(base::AppError::Kind::Io, "the loopback host cannot listen"));
    }
    if (x11_display && !shell->grab_shortcuts_on(*x11_display)) {
        return base::fail(base::AppError(base::AppError::Kind::Io, "no X server answers on " + *x11_display));
    }
    if (setup) {
        if (auto done = setup(shell); !done) {
            shell->states().clear();
            return base::fail(done.error());
        }
    }
    {
        // Published after setup, so wait_for_host never returns a host that is half built; a
        // failed build wakes nobody.
        std::lock_guard lock(mutex_);
        host_ = shell;
    }
    built_.notify_all();
    return platform::ShellHandle(shell);
}

std::shared_ptr<LoopbackShell> LoopbackShellBuilder::wait_for_host() {
    std::unique_lock lock(mutex_);
    // The condition also covers a build that finished before the wait began, and wake-ups without
    // cause.
    built_.wait(lock, [this] { return host_ != nullptr; });
    return host_;
}

int LoopbackShellBuilder::run(const platform::ShellHandle& app) {
    // A handle that is null or holds another kind of shell casts to null and gives exit code 1.
    auto* shell = dynamic_cast<LoopbackShell*>(app.get());
    return shell == nullptr ? 1 : shell->run_loop();
}

}  // namespace quorvale::testing
