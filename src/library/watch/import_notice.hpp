#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/notifier.hpp"

namespace quorvale::library::watch {

// A settled watch-folder file is about to be imported.
struct FoundNotice {
    std::string file;
    std::string project;
};
// Its import failed.
struct FailedNotice {
    std::string file;
    std::string message;
};
// New Downloads files were offered for import.
struct ReceivedNotice {
    std::vector<std::string> names;
};

using ImportNotice = std::variant<FoundNotice, FailedNotice, ReceivedNotice>;

struct NotificationText {
    std::string title;
    std::string body;

    friend bool operator==(const NotificationText&, const NotificationText&) = default;
};

// The desktop notification that tells the user of a notice.
NotificationText import_notification_text(const ImportNotice& notice);

// Shows the notice as a desktop notification; a notification that cannot be shown is dropped.
void show_import_notice(platform::Notifier& notifier, const ImportNotice& notice);

}  // namespace quorvale::library::watch
