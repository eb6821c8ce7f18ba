/*
 * Builds one desktop before the suite's first test, skips tests when it reports a problem, and
 * destroys it after the last.
 */
#include "support/desktop_suite.hpp"

namespace quorvale::testing {

std::unique_ptr<DesktopSession> DesktopSuite::session_;

void DesktopSuite::SetUpTestSuite() {
    session_ = std::make_unique<DesktopSession>();
}

void DesktopSuite::TearDownTestSuite() {
    session_.reset();
}

void DesktopSuite::SetUp() {
    if (session_->problem()) {
        GTEST_SKIP() << *session_->problem();
    }
}

}  // namespace quorvale::testing
