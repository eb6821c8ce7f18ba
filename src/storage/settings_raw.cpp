/*
 * Turns JSON text into RawSettings and passes a read error on unchanged.
 */
#include "storage/settings_raw.hpp"

namespace quorvale::storage {

std::expected<RawSettings, json::ReadError> deserialize_raw_settings(std::string_view text) {
    return json::from_text<RawSettings>(text);
}

}  // namespace quorvale::storage
