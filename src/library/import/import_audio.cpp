/*
 * Opens import files with their extension as a format hint, then probes or converts them. The
 * check and the conversion share open_import_audio(), so both read a file under the same hint.
 */
#include "library/import/import_audio.hpp"

#include "audio/import_decode/conversion.hpp"
#include "audio/m4a_cut_check.hpp"
#include "base/failure.hpp"
#include "library/import/import_files.hpp"

namespace quorvale::library::import {

namespace fs = std::filesystem;
using audio::import_decode::AudioFile;

base::Result<AudioFile> open_import_audio(const fs::path& path) {
    const auto extension = import_audio_extension(path);
    // The hint views the local string and is valid only until this function returns. An unlisted
    // extension is no error here, just no hint.
    return AudioFile::open(path, extension ? std::optional<std::string_view>(*extension) : std::nullopt);
}

base::Status check_import_decodable(const fs::path& path) {
    auto file = TRY(open_import_audio(path));
    return audio::import_decode::check_decodable(file);
}

base::Result<std::uint64_t> convert_import_audio(const fs::path& source, const fs::path& target,
                                                 const audio::encoder::EncoderFactory& encoders) {
    auto file = TRY(open_import_audio(source));
    return audio::import_decode::convert_to_m4a(file, target, encoders);
}

bool is_copyable_m4a(const fs::path& path) {
    const auto extension = import_audio_extension(path);
    // The extension comes back in lower case, so "M4A" matches too. Other names are turned away
    // before the file is read.
    if (!extension || (*extension != "m4a" && *extension != "mp4" && *extension != "m4b")) {
        return false;
    }
    return audio::check_m4a_cuttable(path).has_value();
}

}  // namespace quorvale::library::import
