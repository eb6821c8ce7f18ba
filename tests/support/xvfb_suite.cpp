/*
 * Starts one server and client per suite and keeps them in statics. A failed start is stored as
 * text, which SetUp turns into a skip before a test body can touch the empty statics.
 */
#include "support/xvfb_suite.hpp"

namespace quorvale::testing {

std::unique_ptr<XvfbServer> XvfbSuite::server_;
std::optional<X11TestClient> XvfbSuite::client_;
std::optional<std::vector<std::uint8_t>> XvfbSuite::picture_;
std::string XvfbSuite::failure_;

void XvfbSuite::SetUpTestSuite() {
    auto server =
        XvfbServer::start(std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24");
    if (!server) {
        failure_ = server.error();
        return;
    }
    server_ = std::move(*server);
    client_ = X11TestClient::connect(server_->display());
    picture_ = coordinate_picture(screen_width, screen_height);
    if (!client_ || !client_->show_picture(screen_width, screen_height, *picture_)) {
        failure_ = "cannot draw on Xvfb at " + server_->display();
    }
}

void XvfbSuite::TearDownTestSuite() {
    // The client disconnects while its server still runs.
    client_.reset();
    server_.reset();
    picture_.reset();
    // Otherwise the next suite in this process would skip for an old reason.
    failure_.clear();
}

void XvfbSuite::SetUp() {
    if (!failure_.empty()) {
        GTEST_SKIP() << "Xvfb is not available: " << failure_;
    }
}

}  // namespace quorvale::testing
