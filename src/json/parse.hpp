#pragma once

#include <string_view>

#include "json/value.hpp"

namespace quorvale::json {

// JSON text from outside the program (service answers, page messages, files others may write) as a value.
// Arrays and objects nest at most as deep as the text reader allows, so that nothing that later walks the
// value (dump, compare, copy) recurses without limit. Text that does not read, or nests deeper, gives a
// discarded value, as nlohmann's parse does when told not to throw.
Value parse(std::string_view text);

}  // namespace quorvale::json
