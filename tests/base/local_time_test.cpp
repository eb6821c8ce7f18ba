#include "base/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvale::base {
namespace {

using namespace std::chrono;

// Points the process at a time zone for one test and puts the old one back.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneOverride() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(LocalNow, FollowsTheZoneOffset) {
    struct Row {
        const char* zone;
        hours offset;
    };
    // POSIX zone strings give the offset west of UTC: "QVT-5" is five hours east.
    const Row rows[] = {{"UTC0", 0h}, {"QVT-5", 5h}, {"QVT+3", -3h}};
    for (const Row& row : rows) {
        const ZoneOverride zone(row.zone);
        const auto utc = system_clock::now().time_since_epoch();
        const auto shift = local_now().time_since_epoch() - utc;
        EXPECT_LT(abs(shift - row.offset), minutes(1)) << row.zone;
    }
}

}  // namespace
}  // namespace quorvale::base
