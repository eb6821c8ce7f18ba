/*
 * Gathers what can be told about one file before it is imported: title, size, length, date and,
 * when it cannot be imported, a problem text. The checks that need only the path and the file
 * facts come first, and the first that fails sets the problem. Only a file that passes them all
 * reaches examine, which opens the audio when the cheaper looks do not settle the matter. The
 * result is filled in place and returned either way.
 */
#include "library/import/import_probe.hpp"

#include "audio/import_decode/conversion.hpp"
#include "library/import/import_audio.hpp"
#include "library/import/import_dates.hpp"
#include "library/import/import_files.hpp"
#include "library/import/import_title.hpp"
#include "storage/file_access.hpp"
#include "storage/m4a_duration.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::import {
namespace {

namespace fs = std::filesystem;
using audio::import_decode::AudioFile;

// Why a file that passed the first checks cannot be imported, with its length when that is cheap to tell.
void examine(const fs::path& path, records::ImportCandidate& candidate) {
    std::optional<base::Result<AudioFile>> opened;
    // A missing or zero length from the movie header falls through to opening the file.
    if (const auto movie = storage::m4a_duration(path); movie && movie->duration_ms != 0) {
        candidate.durationMs = movie->duration_ms;
    } else {
        opened = open_import_audio(path);
        if (*opened) {
            const auto* track = audio::import_decode::first_audio_track((*opened)->tracks(), false);
            // The track may be absent or lack either number, and a zero rate would divide by zero;
            // the length then stays unset.
            if (track != nullptr && track->frame_count && track->sample_rate && *track->sample_rate != 0) {
                // Multiplying first keeps the milliseconds: 441000 frames at 44100 Hz give 10000.
                candidate.durationMs = *track->frame_count * 1000 / *track->sample_rate;
            }
        }
    }
    // A copyable file needs no decoder, so it is accepted without the decode check.
    if (is_copyable_m4a(path)) {
        return;
    }
    // Still unset when the movie header gave the length; otherwise the file opened above is used
    // again.
    if (!opened) {
        opened = open_import_audio(path);
    }
    if (!*opened) {
        candidate.problem = (*opened).error().message();
        return;
    }
    if (auto decodable = audio::import_decode::check_decodable(**opened); !decodable) {
        candidate.problem = decodable.error().message();
    }
}

}  // namespace

records::ImportCandidate probe_import_file(const fs::path& path) {
    records::ImportCandidate candidate;
    candidate.path = path;
    candidate.file = display_file_name(path);
    candidate.title = import_title(text::utf8_lossy(path.stem().string()));

    auto facts = storage::entry_facts(path);
    if (!facts) {
        candidate.problem = "The file is gone";
    } else {
        candidate.bytes = facts->size;
        // Type is tested before extension, so a folder named "a.mp3" is reported as not a regular
        // file.
        if (!facts->is_plain_file()) {
            candidate.problem = "Not a regular file";
        } else if (!import_audio_extension(path)) {
            candidate.problem = "Not an audio file Quorvale can import";
        } else if (facts->size == 0) {
            candidate.problem = "The file is empty";
        } else if (facts->size > max_import_bytes) {
            candidate.problem = "Larger than 4 GB";
        } else {
            examine(path, candidate);
            candidate.recordedAt = format_import_date(file_recorded_at(path));
            return candidate;
        }
    }
    // Rejected files carry the current time; examined ones carry their own date, even when examine
    // found a problem.
    candidate.recordedAt = format_import_date(base::local_now());
    return candidate;
}

}  // namespace quorvale::library::import
