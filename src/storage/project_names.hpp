#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::storage {

inline constexpr std::size_t max_project_name_bytes = 64;

// The name unchanged, or AppError::InvalidProjectName with the message of the first rule it breaks.
base::Result<std::string> validate_project_name(std::string_view name);

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, compared by their Unicode upper-case form.
bool is_reserved_device_name(std::string_view stem);

// Whether the full Unicode lower-case forms are equal byte for byte.
bool names_equal_ignore_case(std::string_view a, std::string_view b);

}  // namespace quorvale::storage
