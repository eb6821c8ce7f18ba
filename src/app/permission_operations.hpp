#pragma once

#include <functional>

#include "app/mic_permission.hpp"
#include "records/records.hpp"

// The microphone permission as the welcome window asks for it. No prompt exists: the page polls the
// status after the user has changed the switch in the system's settings.
namespace quorvale::app {

// Opens the system's microphone privacy page; failures are dropped. Empty where the desktop has none.
using OpenPrivacyPage = std::function<void()>;

// {microphone: "granted" or "denied", screenRecording: null}; never fails.
records::PermissionsStatus mic_permission_status(ConsentReader& consent);

// Screen recording: the reading, nothing else. Microphone: the privacy page is opened when it is denied,
// and the consent is read again.
records::PermissionsStatus request_permission_body(ConsentReader& consent, const OpenPrivacyPage& open_page,
                                                   records::PermissionKind kind);

}  // namespace quorvale::app
