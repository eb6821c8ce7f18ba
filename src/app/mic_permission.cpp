#include "app/mic_permission.hpp"

#include "text/case_mapping.hpp"

namespace quorvale::app {

bool is_consent_denial(std::string_view value) {
    // A registry string may carry its terminating NULs; nothing else is trimmed.
    while (value.ends_with('\0')) {
        value.remove_suffix(1);
    }
    return value.size() == 4 && text::ascii_lower(value) == "deny";
}

bool microphone_denied(ConsentReader& reader) {
    auto own = reader.read(microphone_consent_key, "Value");
    if (own && is_consent_denial(*own)) {
        return true;
    }
    const std::string packaged = std::string(microphone_consent_key) + "\\NonPackaged";
    auto non_packaged = reader.read(packaged, "Value");
    return non_packaged && is_consent_denial(*non_packaged);
}

}  // namespace quorvale::app
