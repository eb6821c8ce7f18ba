/*
 * Reads microphone access from the consent store and reports whatever is not a denial as granted.
 * A request builds on the same reading.
 */
#include "app/permission_operations.hpp"

namespace quorvale::app {

records::PermissionsStatus mic_permission_status(ConsentReader& consent) {
    return {microphone_denied(consent) ? records::Access::denied : records::Access::granted, std::nullopt};
}

records::PermissionsStatus request_permission_body(ConsentReader& consent, const OpenPrivacyPage& open_page,
                                                   records::PermissionKind kind) {
    const records::PermissionsStatus first = mic_permission_status(consent);
    if (kind == records::PermissionKind::screen_recording) {
        return first;
    }
    // Calling an empty std::function throws, so a desktop without a privacy page skips this step.
    if (first.microphone == records::Access::denied && open_page) {
        open_page();
    }
    return mic_permission_status(consent);
}

}  // namespace quorvale::app
