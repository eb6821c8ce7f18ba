#pragma once

#include <utility>

#include "base/error.hpp"
#include "ipc/command_signature.hpp"

namespace quorvale::app {

// The answer of a command that answers null on success.
inline base::Result<ipc::Unit> unit_answer(base::Status status) {
    if (!status) {
        return base::fail(std::move(status.error()));
    }
    return ipc::Unit{};
}

}  // namespace quorvale::app
