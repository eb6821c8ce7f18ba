/*
 * Holds the texts an import failure shows to the user and the one helper that wraps such a text as
 * an error.
 */
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quorvale::audio::import_decode {

// The user's messages of a file that cannot be imported, carried by AppError::ImportFailed.
inline constexpr std::string_view cannot_read_message = "Quorvale can't read this file";
inline constexpr std::string_view no_audio_track_message = "The file has no audio track";
inline constexpr std::string_view cannot_decode_kind_message = "Quorvale can't decode this kind of audio";
inline constexpr std::string_view damaged_message = "The file is damaged";
inline constexpr std::string_view not_decoded_message = "The audio could not be decoded";
// The text states the twelve hours of max_output_seconds; a conversion given another limit still
// reports these words.
inline constexpr std::string_view too_long_message = "Longer than 12 hours";
inline constexpr std::string_view no_audio_message = "The file has no audio in it";

// Returns a std::unexpected, so one return statement fits functions with different Result types.
inline std::unexpected<base::AppError> import_failed(std::string_view message) {
    return base::fail(base::AppError::Kind::ImportFailed, std::string(message));
}

}  // namespace quorvale::audio::import_decode
