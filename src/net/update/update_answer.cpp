/*
 * Turns the update server's HTTP status and body into one of three results: an offer, no update,
 * or an error. The status and size are tested before the body is parsed, and the members are
 * checked before the versions are compared. The signature text is passed on unexamined.
 */
#include "net/update/update_answer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "net/update/status_reason.hpp"
#include "net/proxy/url_parts.hpp"

namespace quorvale::net::update {
namespace {

// A member of another type counts as missing, so {"version": 14} is refused like an answer without
// a version.
std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool is_https_url(const std::string& url) {
    const std::optional<ParsedUrl> parsed = parse_url(url);
    return parsed && parsed->scheme == "https";
}

}  // namespace

ServiceResult<std::optional<UpdateHandle>> read_update_answer(std::uint16_t status, std::string_view body,
                                                              const ReleaseVersion& running) {
    if (status == 204) {
        // An empty optional is a success that means no update; failures travel as a service error
        // instead.
        return std::nullopt;
    }
    if (status != 200) {
        return service_error(fmt::format("Update check failed with status: {}", status_with_reason(status)));
    }
    if (body.size() > max_update_answer_bytes) {
        return service_error("the update server's answer is too large");
    }
    const nlohmann::json answer = json::parse(body);
    if (answer.is_discarded() || !answer.is_object()) {
        return service_error("the update server's answer is not valid");
    }
    std::optional<std::string> version = text_member(answer, "version");
    std::optional<std::string> url = text_member(answer, "url");
    std::optional<std::string> signature = text_member(answer, "signature");
    if (!version || !url || !signature) {
        return service_error("the update server's answer is not valid");
    }
    const std::optional<ReleaseVersion> offered = parse_release_version(*version);
    if (!offered) {
        return service_error("the update server named a version that is not valid");
    }
    if (!is_https_url(*url)) {
        return service_error("the update server named a package address that is not https");
    }
    // Comes after the other checks, so an answer with a bad address fails even when its version is
    // not newer.
    if (!is_newer(*offered, running)) {
        return std::nullopt;
    }
    // The version stays as the server wrote it, because check_signed_release compares it character
    // by character with the signed one.
    return UpdateHandle{std::move(*version), std::move(*url), std::move(*signature)};
}

}  // namespace quorvale::net::update
