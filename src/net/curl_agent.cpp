/*
 * Runs HTTP exchanges through libcurl, either whole with send or as a stream with get. Both check
 * the caller's headers, let configure point curl's callbacks at an Exchange, and turn a failed
 * result into a ClientFailure with classify. send blocks on a pooled easy handle and collects the
 * body in memory, while get gives its own handles to a CurlBodyReader, whose read calls then drive
 * the transfer. The Exchange is the state shared between the callbacks and the code that drives
 * curl, so it must stay at one address while a handle points to it.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/failure.hpp"
#include "net/agent.hpp"
#include "net/content_range.hpp"
#include "net/proxy/url_parts.hpp"

namespace quorvale::net {
namespace {

using Clock = std::chrono::steady_clock;

// Once per process: curl's global state, and SIGPIPE ignored so a peer that closes early cannot end us.
void ensure_curl_ready() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until it is done, so none goes on to use curl
    // half set up.
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// One exchange as curl's callbacks see it.
struct Exchange {
    // Lifts the size cap in on_write, because the reader drains the body as it arrives.
    bool streaming = false;
    std::string body;
    // Set when on_write refuses data; curl itself reports just a write error, and this tells
    // classify the reason.
    bool over_cap = false;

    // The latest status line without its line end, from a proxy's CONNECT answer as well as from
    // the server.
    std::string last_status_line;
    // The status of the header block being read, which tells interim 1xx blocks from final ones.
    long block_status = 0;

    // Set for download agents, whose header and body limits are kept here.
    const DownloadLimits* limits = nullptr;
    // True from the moment a request is about to be sent until its final header block ends; the
    // headers limit applies in between.
    bool awaiting_headers = false;
    Clock::time_point request_sent{};
    bool receiving_body = false;
    // The body's bytes so far, and where the current low-speed window began.
    std::uint64_t body_bytes = 0;
    // The low-speed check compares time and bytes against this pair, which moves on together after
    // each window that passes.
    Clock::time_point window_start{};
    std::uint64_t window_start_bytes = 0;
    // Once set it stays set, so later checks and classify agree on the timeout.
    bool timed_out = false;
    // The first byte of a partial answer, from its "Content-Range".
    std::optional<std::uint64_t> range_start;

    // curl writes its message here during the transfer, so the buffer must live as long as the
    // handle uses it.
    std::array<char, CURL_ERROR_SIZE> error{};
    HeaderList headers;  // a streamed request's own headers, kept until it ends
};

// curl sends "Accept: */*" unless told otherwise; the requests carry only their own headers.
constexpr const char* no_accept_header = "Accept:";

// Called from on_progress and from the reader's step. Without limits, as for transport agents, it
// stays false and curl's own overall timeout does the work.
bool limits_exceeded(Exchange& exchange) {
    if (exchange.limits == nullptr || exchange.timed_out) {
        return exchange.timed_out;
    }
    const Clock::time_point now = Clock::now();
    if (exchange.awaiting_headers && now - exchange.request_sent > exchange.limits->headers) {
        exchange.timed_out = true;
    } else if (exchange.receiving_body && now - exchange.window_start >= exchange.limits->low_speed_window) {
        // A body slower than the limit over a whole window has stalled; a slow but moving one goes on.
        const auto window_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(exchange.limits->low_speed_window).count());
        // Windows follow one another rather than slide: a pass starts the next one at the present
        // time and byte count.
        const std::uint64_t moved = exchange.body_bytes - exchange.window_start_bytes;
        // Both sides are scaled by 1000 to avoid a division. With 10,000 bytes per second and
        // 60,000 ms the right side is 600,000,000, so fewer than 600,000 bytes in the window is a
        // stall.
        if (moved * 1000 < exchange.limits->low_speed_bytes_per_second * window_ms) {
            exchange.timed_out = true;
        } else {
            exchange.window_start = now;
            exchange.window_start_bytes = exchange.body_bytes;
        }
    }
    return exchange.timed_out;
}

// curl calls this once per header line, for each header block of the exchange: a proxy's CONNECT
// answer, interim answers, redirects and the final answer. A status line therefore starts the
// block's state afresh.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        exchange.last_status_line = std::string(line);
        // A range seen in an earlier block must not be taken for that of the final answer.
        exchange.range_start.reset();
        const std::size_t space = line.find(' ');
        exchange.block_status = 0;
        // Reads up to three characters after the first space: in "HTTP/1.1 206 Partial Content"
        // the space is at 8, so positions 9 to 11 give 206. A line without a space leaves the
        // status at 0.
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4;
             ++i) {
            exchange.block_status = exchange.block_status * 10 + (line[i] - '0');
        }
    } else if ((line == "\r\n" || line == "\n") && exchange.block_status >= 200) {
        // The end of a final header block; a redirect that is followed starts a new request.
        exchange.awaiting_headers = false;
        // From here the low-speed limit takes over from the headers limit, counting only bytes
        // that arrive after this point.
        exchange.receiving_body = true;
        exchange.window_start = Clock::now();
        exchange.window_start_bytes = exchange.body_bytes;
    } else if (std::optional<std::uint64_t> start = content_range_start(line)) {
        exchange.range_start = start;
    }
    // Any other count would make curl end the transfer with an error.
    return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    // Checked before appending, so a collected body of exactly the maximum is still accepted and
    // one byte more is not.
    if (!exchange.streaming && exchange.body.size() + length > max_response_body_bytes) {
        exchange.over_cap = true;
        // Taking fewer bytes than offered makes curl abort the transfer.
        return 0;
    }
    exchange.body.append(data, length);
    exchange.body_bytes += length;
    return length;
}

// A nonzero return makes curl abort; classify then sees timed_out before it looks at curl's own
// code.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return limits_exceeded(*static_cast<Exchange*>(user)) ? 1 : 0;
}

// curl calls this once the connection is ready, with any proxy tunnel and TLS handshake done, and
// just before the request goes out. Connecting therefore does not count against the headers limit,
// and each followed redirect gets a new one.
int on_request_start(void* user, char*, char*, int, int) {
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.request_sent = Clock::now();
    exchange.awaiting_headers = true;
    // The header block of a CONNECT answer or of a redirect has already switched this on, so it is
    // taken back until the new answer's headers end.
    exchange.receiving_body = false;
    return CURL_PREREQFUNC_OK;
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A header that would change the request's framing is refused; its value is never quoted.
std::optional<std::string> header_problem(const std::string& name, const std::string& value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) {
        return std::string("a request header name is not valid");
    }
    // The length of 3 is given explicitly because a plain literal would end at its NUL, and NUL
    // would then not be searched for.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return fmt::format("the value of the request header {} is not valid", name);
    }
    return std::nullopt;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Stops at the first header that is refused. Both send and get call it before they touch a curl
// handle.
std::optional<ClientFailure> refuse_headers(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        if (std::optional<std::string> problem = header_problem(name, value)) {
            return ClientFailure{ClientFailure::Kind::other, base::IoErrorKind::InvalidInput,
                                 std::move(*problem)};
        }
    }
    return std::nullopt;
}

void append_header(HeaderList& list, const std::string& line) {
    // curl copies the line, so the caller's string may be temporary. A failed append returns null
    // and leaves the old list as it was, still owned here.
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (extended != nullptr) {
        // The extended list contains the old nodes, so ownership is let go first; a plain reset
        // would free nodes that are still in use.
        list.release();
        list.reset(extended);
    }
}

bool is_header_named(std::string_view name, std::string_view wanted) {
    // Equal sizes are required first, which also keeps std::equal within the second name.
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool has_header(const Headers& headers, std::string_view wanted) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return is_header_named(header.first, wanted); });
}

// The caller's headers and nothing of curl's own: no "Accept: */*" unless the caller asks for one.
HeaderList header_lines(const Headers& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        append_header(list, value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_header(headers, "Accept")) {
        append_header(list, no_accept_header);
    }
    return list;
}

bool has_header(const HttpRequest& request, std::string_view wanted) {
    return has_header(request.headers, wanted);
}

// Gives the words for a SOCKS proxy's refusal; an empty result sends classify on to its later
// checks.
std::string_view socks_reply_words(long code) {
    switch (code) {
        case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
            return "general SOCKS server failure";
        case CURLPX_REPLY_NOT_ALLOWED:
            return "connection not allowed by ruleset";
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
            return "network unreachable";
        case CURLPX_REPLY_HOST_UNREACHABLE:
            return "host unreachable";
        case CURLPX_REPLY_CONNECTION_REFUSED:
            return "connection refused";
        case CURLPX_REPLY_TTL_EXPIRED:
            return "TTL expired";
        case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
            return "command not supported";
        case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED:
            return "address type not supported";
        case CURLPX_REPLY_UNASSIGNED:
            return "unassigned reply";
        case CURLPX_REQUEST_FAILED:
            return "request rejected or failed";
        case CURLPX_IDENTD:
        case CURLPX_IDENTD_DIFFER:
            return "request rejected by the identd check";
        default:
            return {};
    }
}

// The order of the checks matters, since the causes noted by the callbacks reach curl's code only
// as a generic abort or write error and must be looked at first. The handle must still hold the
// finished transfer, because more details are read from it.
ClientFailure classify(CURLcode code, CURL* handle, const Exchange& exchange) {
    using Kind = ClientFailure::Kind;
    // The error buffer is usually more exact than the general text for the code, but curl may
    // leave it empty.
    std::string text =
        exchange.error[0] != '\0' ? std::string(exchange.error.data()) : curl_easy_strerror(code);
    if (exchange.timed_out || code == CURLE_OPERATION_TIMEDOUT) {
        return {Kind::timeout, base::IoErrorKind::TimedOut, std::move(text)};
    }
    if (exchange.over_cap) {
        return {Kind::other, base::IoErrorKind::Other,
                fmt::format("the answer is larger than {} bytes", max_response_body_bytes)};
    }
    if (code == CURLE_COULDNT_RESOLVE_PROXY) {
        return {Kind::proxy_host_not_found, base::IoErrorKind::Other, std::move(text)};
    }
    long connect_code = 0;
    // The status of the proxy's answer to CONNECT, or 0 when there was none; an accepted tunnel
    // has a 2xx status and falls through.
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code >= 300) {
        // A refused tunnel ends the exchange there, so the last status line is the proxy's own,
        // such as "HTTP/1.1 407 Proxy Authentication Required".
        std::string answer = exchange.last_status_line.empty() ? fmt::format("HTTP {}", connect_code)
                                                               : exchange.last_status_line;
        return {Kind::tunnel_refused, base::IoErrorKind::Other, std::move(answer)};
    }
    if (code == CURLE_PROXY) {
        long proxy_code = 0;
        curl_easy_getinfo(handle, CURLINFO_PROXY_ERROR, &proxy_code);
        if (proxy_code == CURLPX_NO_AUTH || proxy_code == CURLPX_USER_REJECTED) {
            // SOCKS has no status line; its refusal of the credentials reads like an HTTP proxy's 407.
            return {Kind::tunnel_refused, base::IoErrorKind::Other, "407 SOCKS authentication failed"};
        }
        // Codes without words, such as a failure inside the handshake, go on to the general case
        // with curl's text.
        if (const std::string_view words = socks_reply_words(proxy_code); !words.empty()) {
            return {Kind::tunnel_refused, base::IoErrorKind::Other, std::string(words)};
        }
    }
    if (code == CURLE_COULDNT_CONNECT) {
        long os_error = 0;
        // The system's error number tells a refused connection from an unreachable network, which
        // curl's code alone does not.
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
        if (os_error != 0) {
            return {Kind::io, base::io_error_kind_from_errno(static_cast<int>(os_error)), std::move(text)};
        }
    }
    return {Kind::other, base::IoErrorKind::Other, std::move(text)};
}

// The reader's callers learn just whether the body timed out or failed with a text; the finer
// kinds are dropped.
TransportError stream_error(CURLcode code, CURL* handle, const Exchange& exchange) {
    ClientFailure failure = classify(code, handle, exchange);
    if (failure.kind == ClientFailure::Kind::timeout) {
        return TransportError::timeout();
    }
    return TransportError::failed(std::move(failure.text));
}

class CurlAgent;

// The body of a download as curl delivers it, driven by the reader's own calls.
class CurlBodyReader : public HttpBodyReader {
public:
    CurlBodyReader(std::shared_ptr<const CurlAgent> agent, std::unique_ptr<Exchange> exchange, Multi multi,
                   Easy easy, std::optional<CURLcode> result)
        : agent_(std::move(agent)),
          exchange_(std::move(exchange)),
          multi_(std::move(multi)),
          easy_(std::move(easy)),
          result_(result) {}

    // The easy handle must leave the multi handle before either is cleaned up, and the members'
    // destructors run after this.
    ~CurlBodyReader() override { curl_multi_remove_handle(multi_.get(), easy_.get()); }

    std::expected<std::size_t, TransportError> read(std::span<char> buffer) override {
        while (true) {
            std::string& pending = exchange_->body;
            // Waiting bytes go out before the result is looked at, so what arrived ahead of a
            // failure still reaches the caller.
            if (offset_ < pending.size()) {
                // With 10 bytes waiting and a buffer of 4, three calls give 4, 4 and 2, and the
                // last one empties the string for reuse.
                const std::size_t length = std::min(buffer.size(), pending.size() - offset_);
                std::memcpy(buffer.data(), pending.data() + offset_, length);
                offset_ += length;
                if (offset_ == pending.size()) {
                    pending.clear();
                    offset_ = 0;
                }
                return length;
            }
            if (result_) {
                if (*result_ != CURLE_OK) {
                    return base::fail(stream_error(*result_, easy_.get(), *exchange_));
                }
                // Zero means that the body has ended.
                return 0;
            }
            // An empty buffer has no room for bytes, so the call returns instead of waiting for
            // the network.
            if (buffer.empty()) {
                return 0;
            }
            step();
        }
    }

    // Runs the transfer until body bytes arrive or it ends.
    void step() {
        int running = 0;
        // Does what is possible without blocking; the callbacks run inside this call and fill the
        // Exchange.
        curl_multi_perform(multi_.get(), &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                // The transfer's final code arrives as a message, not as the return value of
                // curl_multi_perform.
                result_ = message->data.result;
            }
        }
        // Checked here as well as in on_progress, so the limits hold even when curl makes no
        // progress call.
        if (!result_ && limits_exceeded(*exchange_)) {
            result_ = CURLE_OPERATION_TIMEDOUT;
        }
        if (!result_ && exchange_->body.empty()) {
            // Waits only when there is nothing to hand over. Activity on the connection ends the
            // wait early, and the bound of one second brings the limits back for another look.
            curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
        }
    }

    bool has_body_or_ended() const { return result_.has_value() || !exchange_->body.empty(); }
    std::optional<CURLcode> result() const { return result_; }
    CURL* easy() const { return easy_.get(); }
    const Exchange& exchange() const { return *exchange_; }

private:
    // Members are destroyed from the last to the first, so the easy handle goes before the multi
    // handle, the Exchange its callbacks write to, and the agent whose share it uses.
    std::shared_ptr<const CurlAgent> agent_;  // keeps the shared caches alive
    std::unique_ptr<Exchange> exchange_;
    Multi multi_;
    Easy easy_;
    std::optional<CURLcode> result_;
    std::size_t offset_ = 0;
};

// Must be owned by a shared_ptr, since get passes shared_from_this to the reader. A stream can
// thus outlive the caller's own hold on the agent.
class CurlAgent : public Agent, public std::enable_shared_from_this<CurlAgent> {
public:
    CurlAgent(AgentSettings settings, std::optional<ClientProxy> proxy)
        : settings_(std::move(settings)), proxy_(std::move(proxy)), share_(curl_share_init()) {
        // Handles on several threads use the share at once, so curl needs these callbacks before
        // it touches the shared data.
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlAgent::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlAgent::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        // Name lookups and TLS sessions are shared between the handles; open connections stay with
        // each handle or its multi handle.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        for (const std::string& entry : settings_.tls.resolve) {
            if (curl_slist* extended = curl_slist_append(resolve_.get(), entry.c_str())) {
                (void)resolve_.release();  // the extended list holds the old one now
                resolve_.reset(extended);
            }
        }
    }

    ~CurlAgent() override {
        // Idle handles are still attached to the share after their reset, and curl refuses to
        // clean up a share that is in use.
        idle_.clear();
        curl_share_cleanup(share_);
    }

    std::expected<HttpResponse, ClientFailure> send(const HttpRequest& request) override {
        if (std::optional<ClientFailure> refused = refuse_headers(request.headers)) {
            return base::fail(std::move(*refused));
        }
        Easy handle = acquire();
        if (!handle) {
            return base::fail(ClientFailure{ClientFailure::Kind::other, base::IoErrorKind::OutOfMemory,
                                            "could not start the request"});
        }
        // May live on the stack because curl_easy_perform blocks until the transfer ends, and
        // release resets the handle so that no pointer to it remains in the pool.
        Exchange exchange;
        configure(handle.get(), request.url, exchange);

        HeaderList headers = header_lines(request.headers);
        const auto add = [&](const std::string& line) { append_header(headers, line); };
        if (request.method == HttpMethod::Post) {
            curl_easy_setopt(handle.get(), CURLOPT_POST, 1L);
            // The size is given because the body may hold NUL bytes, at which curl would otherwise
            // stop.
            curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            // curl keeps this pointer without copying, so the request's body must stay unchanged
            // until the transfer is over.
            curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, request.body.data());
            // Only the caller's headers: no default content type, no 100-continue round trip.
            if (!has_header(request, "Content-Type")) {
                add("Content-Type:");
            }
            if (!has_header(request, "Expect")) {
                add("Expect:");
            }
        } else {
            curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
        // Rounded up and kept at 1 or more, because curl takes 0 as no limit: 400 microseconds
        // become 1 ms.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(request.timeout);
        curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<std::int64_t>(1, timeout.count())));

        const CURLcode code = curl_easy_perform(handle.get());
        if (code != CURLE_OK) {
            // Must come before release, whose reset clears the transfer's details.
            ClientFailure failure = classify(code, handle.get(), exchange);
            release(std::move(handle));
            return base::fail(std::move(failure));
        }
        long status = 0;
        // An error status such as 404 is still an answer here; only a failed exchange takes the
        // branch above.
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        release(std::move(handle));
        return HttpResponse{static_cast<std::uint16_t>(status), std::move(exchange.body)};
    }

    std::expected<HttpStream, ClientFailure> get(const std::string& url, const Headers& headers) override {
        if (std::optional<ClientFailure> refused = refuse_headers(headers)) {
            return base::fail(std::move(*refused));
        }
        // A stream has its own handles rather than pooled ones, because the reader keeps them
        // until the body is done.
        Easy easy(curl_easy_init());
        Multi multi(curl_multi_init());
        if (!easy || !multi) {
            return base::fail(ClientFailure{ClientFailure::Kind::other, base::IoErrorKind::OutOfMemory,
                                            "could not start the request"});
        }
        // On the heap, so that the address given to curl stays the same when ownership moves to
        // the reader.
        auto exchange = std::make_unique<Exchange>();
        exchange->streaming = true;
        configure(easy.get(), url, *exchange);
        curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
        exchange->headers = header_lines(headers);
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, exchange->headers.get());
        curl_multi_add_handle(multi.get(), easy.get());

        // From here the reader owns everything, and its destructor detaches the handle on each way
        // out.
        auto reader = std::make_unique<CurlBodyReader>(shared_from_this(), std::move(exchange),
                                                       std::move(multi), std::move(easy), std::nullopt);
        // The first body byte or the end of the transfer means that the final headers are in, so
        // status, length and range can be read below.
        while (!reader->has_body_or_ended()) {
            reader->step();
        }
        // A transfer that has already failed is reported here, even if some bytes came; a later
        // failure surfaces through read.
        if (reader->result() && *reader->result() != CURLE_OK) {
            return base::fail(classify(*reader->result(), reader->easy(), reader->exchange()));
        }
        long status = 0;
        curl_easy_getinfo(reader->easy(), CURLINFO_RESPONSE_CODE, &status);
        // curl reports -1 when the length is not known, and content_length is then left unset.
        curl_off_t length = -1;
        curl_easy_getinfo(reader->easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        HttpStream stream;
        stream.status = static_cast<std::uint16_t>(status);
        if (length >= 0) {
            stream.content_length = static_cast<std::uint64_t>(length);
        }
        // Content-Range gives the body's position only in a partial answer, so it is ignored for
        // other statuses.
        if (status == 206) {
            stream.range_start = reader->exchange().range_start;
        }
        // Moved last, since the status, the length and the range are read through the reader.
        stream.body = std::move(reader);
        return stream;
    }

private:
    // Handles returned beyond this number are destroyed, and their connections close with them.
    static constexpr std::size_t max_idle_handles = 8;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // Each kind of shared data has its own mutex, with curl's number for the kind as the
        // index. Readers lock it exclusively too, as the access mode is ignored.
        static_cast<CurlAgent*>(user)->locks_.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlAgent*>(user)->locks_.at(static_cast<std::size_t>(data)).unlock();
    }

    // An idle handle keeps its open connections, so reusing it reuses them.
    Easy acquire() {
        {
            // The inner block gives up the lock before a new handle is made.
            const std::lock_guard lock(pool_mutex_);
            if (!idle_.empty()) {
                Easy handle = std::move(idle_.back());
                idle_.pop_back();
                return handle;
            }
        }
        return Easy(curl_easy_init());
    }

    void release(Easy handle) {
        // Clears the options, including the pointers to the request and the Exchange, but keeps
        // open connections. The handle is still ours alone, so no lock is needed yet.
        curl_easy_reset(handle.get());
        const std::lock_guard lock(pool_mutex_);
        if (idle_.size() < max_idle_handles) {
            idle_.push_back(std::move(handle));
        }
    }

    // curl copies the string options but keeps the other pointers given here, so the Exchange and
    // this agent must outlive the handle's use.
    void configure(CURL* handle, const std::string& url, Exchange& exchange) const {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        // Keeps curl from using signals for its timeouts, which would not work reliably with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_SHARE, share_);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, exchange.error.data());
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        // An empty proxy also keeps curl from taking one from the environment.
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy_ ? proxy_->url.c_str() : "");
        // Credentials go in as separate options, so their characters need no escaping in the URL;
        // a missing password is sent as empty.
        if (proxy_ && proxy_->username) {
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy_->username->c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy_->password.value_or("").c_str());
        }
        if (settings_.tls.ca_file) {
            curl_easy_setopt(handle, CURLOPT_CAINFO, settings_.tls.ca_file->c_str());
            // An HTTPS proxy's certificate is checked apart from the server's and needs the file
            // as well.
            curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, settings_.tls.ca_file->c_str());
        }
        if (resolve_) {
            curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve_.get());
        }
        if (settings_.kind == AgentKind::download) {
            const DownloadLimits& limits = settings_.limits;
            // Points into the agent's settings, and being set is what switches on the checks in
            // limits_exceeded.
            exchange.limits = &limits;
            curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
            // Redirect targets are held to https too, so a redirect to plain http fails instead of
            // being followed.
            curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.max_redirects);
            curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
            // Progress calls are off by default, and without them on_progress would not run.
            curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
            curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &on_request_start);
            curl_easy_setopt(handle, CURLOPT_PREREQDATA, &exchange);
        } else {
            // Following redirects is left off, as is curl's default, so a redirect comes back to
            // the caller as the answer.
            curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        }
    }

    AgentSettings settings_;
    std::optional<ClientProxy> proxy_;
    HeaderList resolve_;
    // A plain pointer that the destructor frees, after the idle handles.
    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    std::mutex pool_mutex_;
    // Guarded by pool_mutex_ in acquire and release.
    std::vector<Easy> idle_;
};

}  // namespace

std::optional<ClientProxy> client_proxy(const ProxyEndpoint& endpoint) {
    ClientProxy proxy;
    proxy.scheme = endpoint.scheme;
    // The address is built without the credentials, which travel in their own fields.
    proxy.url = proxy_url(
        ProxyEndpoint{endpoint.host, std::nullopt, std::nullopt, endpoint.port, endpoint.scheme}, false);
    proxy.username = endpoint.username;
    proxy.password = endpoint.password;
    // Port 0 cannot be connected to, and an address that does not parse would fail later inside
    // curl.
    if (endpoint.port == 0 || !parse_url(proxy.url)) {
        return std::nullopt;
    }
    return proxy;
}

std::shared_ptr<Agent> make_curl_agent(const AgentSettings& settings,
                                       const std::optional<ClientProxy>& proxy) {
    // Must run before the constructor, which already calls curl to make its share.
    ensure_curl_ready();
    return std::make_shared<CurlAgent>(settings, proxy);
}

}  // namespace quorvale::net
