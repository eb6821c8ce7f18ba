/*
 * Turns each kind of import notice into a title and a body and hands them to the desktop notifier.
 * std::visit picks the wording by the variant's alternative and needs an overload for each one, so
 * a notice type added to the variant does not compile until it has its text here.
 */
#include "library/watch/import_notice.hpp"

#include <fmt/format.h>

namespace quorvale::library::watch {
namespace {

struct TextOf {
    NotificationText operator()(const FoundNotice& found) const {
        return {"Recording found",
                fmt::format("Importing \u201c{}\u201d into {}", found.file, found.project)};
    }
    NotificationText operator()(const FailedNotice& failed) const {
        return {"Could not import a recording",
                fmt::format("\u201c{}\u201d: {}", failed.file, failed.message)};
    }
    NotificationText operator()(const ReceivedNotice& received) const {
        // A single name is quoted in the body; otherwise only the count appears, so three names
        // read "3 recordings are ready to import".
        if (received.names.size() == 1) {
            return {"Recording received",
                    fmt::format("\u201c{}\u201d is ready to import. Open Quorvale to choose its project.",
                                received.names.front())};
        }
        return {"Recording received",
                fmt::format("{} recordings are ready to import. Open Quorvale to choose their project.",
                            received.names.size())};
    }
};

}  // namespace

NotificationText import_notification_text(const ImportNotice& notice) {
    return std::visit(TextOf{}, notice);
}

void show_import_notice(platform::Notifier& notifier, const ImportNotice& notice) {
    const NotificationText text = import_notification_text(notice);
    (void)notifier.show(text.title, text.body);  // the import is done; the notice is a courtesy
}

}  // namespace quorvale::library::watch
