#pragma once

#include <string>

#include "ipc/bindings/event_registry.hpp"

namespace quorvale::testing {

// The command descriptions and the type collection as indented JSON, for the golden test and for the pages'
// type checks: every name, doc text, mark and type of the description, in its order.
std::string registry_dump(const ipc::bindings::BindingsBuilder& bindings);

}  // namespace quorvale::testing
