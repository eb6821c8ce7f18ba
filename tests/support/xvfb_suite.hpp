#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/x11_test_client.hpp"
#include "support/xvfb_server.hpp"

namespace quorvale::testing {

// One Xvfb of 3840 × 1080 for a whole test suite (a server takes about a second to start), with the
// test's own client and the coordinate picture on its screen. Tests skip, saying why, when Xvfb
// cannot start.
class XvfbSuite : public ::testing::Test {
public:
    static constexpr std::uint32_t screen_width = 3840;
    static constexpr std::uint32_t screen_height = 1080;

    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;

    static const std::string& display() { return server_->display(); }
    static X11TestClient& client() { return *client_; }
    static const std::vector<std::uint8_t>& picture() { return *picture_; }

private:
    static std::unique_ptr<XvfbServer> server_;
    static std::optional<X11TestClient> client_;
    static std::optional<std::vector<std::uint8_t>> picture_;
    static std::string failure_;
};

}  // namespace quorvale::testing
