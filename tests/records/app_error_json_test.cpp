/*
 * Checks the JSON form of an application error, a code followed by a message. It can be written
 * straight to text or built as a value first, and both ways must give the same bytes.
 */
#include "records/app_error_json.hpp"

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace quorvale::records {
namespace {

using base::AppError;

TEST(AppErrorJson, CompactRecordWithCodeThenMessage) {
    EXPECT_EQ(serialize_app_error(AppError(AppError::Kind::NotRecording)),
              R"({"code":"not_recording","message":"No recording is in progress"})");
    // Quotes in the detail are escaped once, by the JSON writer.
    EXPECT_EQ(serialize_app_error(AppError(AppError::Kind::Io, "say \"NotFound\"")),
              R"({"code":"io_error","message":"say \"NotFound\""})");
}

TEST(AppErrorJson, ValueHasTheSameMembersInTheSameOrder) {
    AppError error(AppError::Kind::ProjectExists, "Work");
    json::Value value = app_error_to_value(error);
    ASSERT_TRUE(value.is_object());
    ASSERT_EQ(value.size(), 2u);
    EXPECT_EQ(value.begin().key(), "code");
    EXPECT_EQ(value["message"], "A project named \u201cWork\u201d already exists");
    EXPECT_EQ(json::to_compact(value).value(), serialize_app_error(error));
}

}  // namespace
}  // namespace quorvale::records
