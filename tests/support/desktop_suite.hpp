#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/desktop_session.hpp"

namespace quorvale::testing {

// One private desktop (DesktopSession) for a whole test suite: a desktop takes a while to set up, and the
// suite's shells come and go on it. Tests skip, saying why, when it could not be set up.
class DesktopSuite : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    // A derived SetUp calls this first and returns when the test is skipped.
    void SetUp() override;

    static const DesktopSession& session() { return *session_; }

private:
    static std::unique_ptr<DesktopSession> session_;
};

}  // namespace quorvale::testing
