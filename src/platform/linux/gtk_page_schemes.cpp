/*
 * Answers WebKit's requests for the program's two URI schemes and builds the addresses that lead
 * to them. serve registers both handlers; each reduces the request's address to a path with
 * request_path and looks up an answer. The finish_request overloads wrap that answer, whether page
 * bytes, an open file or held bytes, in an input stream, and finish_with_stream sends it with its
 * status and headers.
 */
#include "platform/linux/gtk_page_schemes.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <memory>
#include <utility>
#include <variant>

#include "base/startup_mark.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "platform/page_server.hpp"

namespace quorvale::platform {
namespace {

constexpr const char* page_scheme = "quorvale";
constexpr const char* asset_scheme = "asset";
// Has to agree with page_scheme and with the host request_path accepts, or the program's own
// addresses would not be answered.
constexpr std::string_view page_origin = "quorvale://localhost";

// The request's path, still percent-encoded, when its address names our own host; else none.
std::optional<std::string> request_path(const char* address) {
    const GUriPtr uri(g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) {
        return std::nullopt;
    }
    std::optional<std::string> path;
    const char* host = g_uri_get_host(uri.get());
    if (host != nullptr && std::string_view(host) == "localhost") {
        path = g_uri_get_path(uri.get());
        if (const char* query = g_uri_get_query(uri.get())) {
            *path += '?';
            *path += query;
        }
    }
    return path;
}

// The size is announced before anything is read, so it has to be the stream's full length. An
// empty policy sends no policy header, as for files and held bytes.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, std::uint64_t size, int status,
                        const std::string& content_type, const std::string& policy) {
    const GObjectPtr<WebKitURISchemeResponse> owned_response(
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size)));
    WebKitURISchemeResponse* response = owned_response.get();
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The response takes these headers over.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_request(WebKitURISchemeRequest* request, const PageResponse& answer) {
    // Copies the body, because WebKit may read the stream after the answer is gone.
    const GBytesPtr bytes(g_bytes_new(answer.body.data(), answer.body.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    finish_with_stream(request, stream.get(), answer.body.size(), answer.status, answer.content_type,
                       answer.content_security_policy);
}

// The file is read from its descriptor as the page takes it, never whole into memory; a file that shrinks
// meanwhile ends the answer short rather than serving other bytes.
void finish_request(WebKitURISchemeRequest* request, AssetFile file) {
    // Ownership of the descriptor passes to the stream, which closes it.
    const GObjectPtr<GInputStream> stream(g_unix_input_stream_new(file.fd.release(), TRUE));
    finish_with_stream(request, stream.get(), file.size, 200, file.content_type, {});
}

// Held bytes are served as they are held, not copied: the stream keeps them until the page has them.
void finish_request(WebKitURISchemeRequest* request, HeldAsset held) {
    using Kept = std::shared_ptr<const std::string>;
    // Taken before the pointer is moved: the move hands over ownership while the string stays
    // where it is. The pointer must not be null.
    const std::string& bytes = *held.bytes;
    auto kept = std::make_unique<Kept>(std::move(held.bytes));
    // The heap-held shared pointer is deleted when the last reference to these bytes goes, which
    // is what keeps the string alive while the stream is read.
    const GBytesPtr wrapped(g_bytes_new_with_free_func(
        bytes.data(), bytes.size(),
        [](gpointer data) { const std::unique_ptr<Kept> owned(static_cast<Kept*>(data)); }, kept.release()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(wrapped.get()));
    finish_with_stream(request, stream.get(), bytes.size(), 200, held.content_type, {});
}

}  // namespace

std::string page_address(std::string_view page) {
    return std::string(page_origin) + "/" + std::string(page);
}

std::string asset_address(const std::filesystem::path& file) {
    const GCharPtr escaped(g_uri_escape_string(file.c_str(), "/", FALSE));
    return std::string(asset_scheme) + "://localhost" + escaped.get();
}

bool is_own_page(const char* address) {
    if (address == nullptr) {
        return false;
    }
    const std::string_view text(address);
    return text.starts_with(page_origin) && text.substr(page_origin.size()).starts_with('/');
}

void PageSchemes::serve(WebKitWebContext* context) {
    // WebKit keeps the bare pointer to this object for its callbacks, with no notice when it lets
    // go of it.
    webkit_web_context_register_uri_scheme(context, page_scheme, &PageSchemes::on_page_request, this,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, asset_scheme, &PageSchemes::on_asset_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Only the page scheme gets these two registrations; the asset scheme is left without them.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

void PageSchemes::on_page_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* schemes = static_cast<PageSchemes*>(self);
    if (!schemes->page_requested_) {
        schemes->page_requested_ = true;
        base::startup_mark("page-request");
    }
    // The path still carries its query when it reaches serve_page; an address with another host is
    // answered 404 here.
    const auto path = request_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        finish_request(request, plain_response(404, "not found"));
        return;
    }
    finish_request(request, serve_page(schemes->assets_, schemes->policy_, *path));
}

void PageSchemes::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* schemes = static_cast<PageSchemes*>(self);
    const auto path = request_path(webkit_uri_scheme_request_get_uri(request));
    // The type of the answer picks the finish_request overload, and moving it lets a file's
    // descriptor change owner. An address without a usable path is looked up as an empty one.
    std::visit([request](auto&& answer) { finish_request(request, std::move(answer)); },
               open_asset_file(schemes->scope_, path.value_or("")));
}

}  // namespace quorvale::platform
