/*
 * Turns a refusal into its fixed word through a switch without a default; a value outside the
 * enumeration gets "refused".
 */
#include "base/io_refusal.hpp"

namespace quorvale::base {

std::string_view io_refusal_name(IoRefusal refusal) {
    switch (refusal) {
        case IoRefusal::Symlink:
            return "symlink";
        case IoRefusal::TooLarge:
            return "too_large";
        case IoRefusal::NotRegular:
            return "not_regular";
        case IoRefusal::NotOwner:
            return "not_owner";
    }
    return "refused";
}

}  // namespace quorvale::base
