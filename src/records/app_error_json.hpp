#pragma once

#include <string>

#include "base/error.hpp"
#include "json/codec.hpp"
#include "json/value.hpp"

namespace quorvale::records {

// The error record the pages receive: {"code":...,"message":...}, compact.
std::string serialize_app_error(const base::AppError& error);

// The same record as a parsed value, members in the same order; a failed command answers with it.
json::Value app_error_to_value(const base::AppError& error);

}  // namespace quorvale::records

namespace quorvale::json {

// An AppError inside another record (ShortcutStatus): written only, never read.
template <>
struct Codec<base::AppError> {
    static void write(Writer& out, const base::AppError& error);
};

}  // namespace quorvale::json
