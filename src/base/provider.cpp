/*
 * Maps key slots to identifiers, which are distinct, and to display names; a value outside the
 * enumeration gets the OpenAI one in both.
 */
#include "base/provider.hpp"

namespace quorvale::base {

std::string_view provider_name(Provider provider) {
    switch (provider) {
        case Provider::openai: return "openai";
        case Provider::anthropic: return "anthropic";
        case Provider::openai_writing: return "openai_writing";
    }
    return "openai";
}

std::string_view provider_display_name(Provider provider) {
    return provider == Provider::anthropic ? "Anthropic" : "OpenAI";
}

}  // namespace quorvale::base
