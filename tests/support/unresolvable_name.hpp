#pragma once

#include <string>
#include <string_view>

namespace quorvale::testing {

// A host name whose lookup fails without a query leaving the machine: DNS forbids labels over 63 bytes,
// so the resolver refuses the name at once. `word` starts the name, to tell two of them apart.
inline std::string unresolvable_name(std::string_view word) {
    return std::string(word) + std::string(64, 'x') + ".invalid";
}

}  // namespace quorvale::testing
