/*
 * Checks the title and body that each kind of import notice turns into. The text depends on the
 * notice's type and, for received recordings, on how many there are.
 */
#include "library/watch/import_notice.hpp"

#include <gtest/gtest.h>

namespace quorvale::library::watch {
namespace {

TEST(ImportNotificationText, TellsEachNoticeWithTypographicQuotes) {
    struct Case {
        ImportNotice notice;
        NotificationText text;
    };
    // One received file is named and spoken of in the singular; three are only counted, and the
    // body changes to "their project". The escapes are the curly quotes around file names.
    const Case cases[] = {
        {FoundNotice{"call.m4a", "acme"}, {"Recording found", "Importing \u201ccall.m4a\u201d into acme"}},
        {FailedNotice{"empty.m4a", "The file is empty"},
         {"Could not import a recording", "\u201cempty.m4a\u201d: The file is empty"}},
        {ReceivedNotice{{"one.mp3"}},
         {"Recording received",
          "\u201cone.mp3\u201d is ready to import. Open Quorvale to choose its project."}},
        {ReceivedNotice{{"a.mp3", "b.mp3", "c.mp3"}},
         {"Recording received", "3 recordings are ready to import. Open Quorvale to choose their project."}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(import_notification_text(test.notice), test.text);
    }
}

}  // namespace
}  // namespace quorvale::library::watch
