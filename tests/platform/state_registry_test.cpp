/*
 * Checks a registry that holds shared objects keyed by type. The first object of a type stays and
 * later ones are refused until clear drops them.
 */
#include "platform/state_registry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvale::platform {
namespace {

struct Interface {
    virtual ~Interface() = default;
    virtual int value() const = 0;
};
struct Implementation final : Interface {
    int value() const override { return 7; }
};

TEST(StateRegistry, KeepsOneStatePerTypeUntilCleared) {
    StateRegistry states;
    EXPECT_FALSE(states.is_managed<std::string>());
    EXPECT_EQ(states.get<std::string>(), nullptr);

    EXPECT_TRUE(states.manage(std::make_shared<std::string>("first")));
    EXPECT_FALSE(states.manage(std::make_shared<std::string>("second")));
    EXPECT_EQ(*states.get<std::string>(), "first");

    // An object registered under its interface is found by the interface only.
    auto implementation = std::make_shared<Implementation>();
    // The explicit template argument makes Interface the key; deduction would have used
    // Implementation.
    EXPECT_TRUE(states.manage<Interface>(implementation));
    EXPECT_EQ(states.get<Interface>()->value(), 7);
    EXPECT_FALSE(states.is_managed<Implementation>());

    // A weak pointer does not keep the string alive, so its expiry after clear shows the registry
    // held the last reference.
    std::weak_ptr<std::string> held = states.get<std::string>();
    states.clear();
    EXPECT_FALSE(states.is_managed<std::string>());
    EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace quorvale::platform
