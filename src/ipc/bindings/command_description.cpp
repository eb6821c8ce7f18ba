/*
 * Pairs a command's arguments with their names and assembles its description. ArgumentNames walks
 * the parameter names once, front to back, so next must be called once for each page-sent
 * argument, in declaration order.
 */
#include "ipc/bindings/command_description.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quorvale::ipc::bindings {

// Both spans are kept as views, so the arrays behind them must outlive this object.
ArgumentNames::ArgumentNames(std::span<const std::string_view> parameter_names,
                             std::span<const std::string_view> shared_state_names)
    : names_(parameter_names), states_(shared_state_names) {}

std::string ArgumentNames::next() {
    // With states {"db"} and names {"db", "id"}, the first call skips position 0 and returns "id";
    // a second call aborts.
    while (position_ < names_.size() && std::ranges::find(states_, names_[position_]) != states_.end()) {
        ++position_;
    }
    if (position_ == names_.size()) {
        std::fputs("quorvale: a command signature has more arguments than its parameter names\n", stderr);
        std::abort();
    }
    return std::string(names_[position_++]);
}

CommandDescription command_description(const CommandEntry& entry, std::vector<ArgumentDescription> arguments,
                                       ResultDescription result) {
    return {entry.async, std::string(entry.name), std::move(arguments), std::move(result), entry.doc,
            std::nullopt};
}

}  // namespace quorvale::ipc::bindings
