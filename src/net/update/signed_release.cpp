/*
 * Compares what a release signature claims with what the update server offered. The check splits
 * the trusted comment into fields, takes the file name from the offered address, and refuses at
 * the first mismatch of name, version text or version order. No state is kept between calls. The
 * signature itself is not verified here, so the caller has to do that before relying on the
 * result.
 */
#include "net/update/signed_release.hpp"

#include <fmt/format.h>

namespace quorvale::net::update {
namespace {

bool is_separator(char c) {
    return c == '\t' || c == ' ';
}

// Keeps the first value and drops it for good on a second one: after "file:a file:b" the field is
// empty, and the flag keeps a third "file:c" from filling it again.
void take_field(std::optional<std::string>& field, bool& repeated, std::string_view value) {
    if (field || repeated) {
        field.reset();
        repeated = true;
        return;
    }
    field = std::string(value);
}

}  // namespace

SignedRelease read_signed_release(std::string_view trusted_comment) {
    SignedRelease release;
    bool file_repeated = false;
    bool version_repeated = false;
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        while (at < trusted_comment.size() && is_separator(trusted_comment[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < trusted_comment.size() && !is_separator(trusted_comment[end])) {
            ++end;
        }
        const std::string_view field = trusted_comment.substr(at, end - at);
        if (field.starts_with("file:")) {
            take_field(release.file, file_repeated, field.substr(5));
        } else if (field.starts_with("version:")) {
            take_field(release.version, version_repeated, field.substr(8));
        }
        at = end;
    }
    return release;
}

std::string package_file_name(std::string_view package_url) {
    const std::size_t cut = package_url.find_first_of("?#");
    const std::string_view path = package_url.substr(0, cut);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ServiceResult<void> check_signed_release(const MinisignSignature& signature, const UpdateHandle& offered,
                                         const ReleaseVersion& running) {
    const SignedRelease release = read_signed_release(signature.trusted_comment);
    if (!release.file || !release.version) {
        return service_error("the package signature does not name the release's file and version");
    }
    const std::string offered_file = package_file_name(offered.package_url);
    if (*release.file != offered_file) {
        return service_error(
            fmt::format("the package is signed as {}, but was offered as {}", *release.file, offered_file));
    }
    if (*release.version != offered.version) {
        return service_error(fmt::format("the package is signed as version {}, but was offered as version {}",
                                         *release.version, offered.version));
    }
    // The order is judged on the signed text. An equal version is refused too, so a running 1.4.0
    // does not install 1.4.0 again.
    const std::optional<ReleaseVersion> signed_version = parse_release_version(*release.version);
    if (!signed_version || !is_newer(*signed_version, running)) {
        return service_error(
            fmt::format("the signed version {} is not newer than the running version", *release.version));
    }
    return {};
}

}  // namespace quorvale::net::update
