#pragma once

#include <string>

#include "app/error.hpp"
#include "ipc/json/codec.hpp"
#include "ipc/json/value.hpp"

namespace quorvale::ipc {

// The error record the pages receive: {"code":...,"message":...}, compact.
std::string serialize_app_error(const app::AppError& error);

// The same record as a parsed value, members in the same order; a failed command answers with it.
json::Value app_error_to_value(const app::AppError& error);

}  // namespace quorvale::ipc

namespace quorvale::ipc::json {

// An AppError inside another record (ShortcutStatus): written only, never read.
template <>
struct Codec<app::AppError> {
    static void write(Writer& out, const app::AppError& error);
};

}  // namespace quorvale::ipc::json
