#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/update/minisign.hpp"
#include "net/update/update_service.hpp"
#include "net/update/version_order.hpp"

// What a release's signature says it is. The signed trusted comment names the package's file and its
// version as "file:<name>" and "version:<version>" fields, separated by tabs or spaces (as
// `minisign -S -m <name> -t "file:<name> version:<version>"` writes them), so that a validly signed older
// release offered as a newer one, or under another name, is refused.
namespace quorvale::net::update {

struct SignedRelease {
    std::optional<std::string> file;
    std::optional<std::string> version;
};

// The fields of a trusted comment; a field given twice counts as absent, so that it cannot be chosen.
SignedRelease read_signed_release(std::string_view trusted_comment);

// The last segment of the package address's path, before any query or fragment.
std::string package_file_name(std::string_view package_url);

// Whether the verified signature names the offered file and version, and that version is newer than the
// running one.
ServiceResult<void> check_signed_release(const MinisignSignature& signature, const UpdateHandle& offered,
                                         const ReleaseVersion& running);

}  // namespace quorvale::net::update
