#include "storage/interrupted_recordings.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <system_error>

#include "audio/encoder/aac.hpp"
#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/encoder/unit_journal.hpp"
#include "audio/mp4/box_walker.hpp"
#include "audio/mp4/file_sink.hpp"
#include "audio/mp4/writer.hpp"
#include "base/failure.hpp"
#include "base/local_time.hpp"
#include "storage/documents.hpp"
#include "storage/file_access.hpp"
#include "storage/pipeline_state.hpp"
#include "storage/projects.hpp"
#include "storage/recording_folders.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
namespace encoder = audio::encoder;
namespace mp4 = audio::mp4;
using base::AppError;

// About 64 hours of audio.
constexpr std::uint64_t journal_cap = 64ull * 1024 * 1024;
// The "mdat" header and the "wide" box behind it.
constexpr std::uint64_t media_header_size = 16;

struct Paths {
    fs::path partial;
    fs::path journal;
    fs::path final;
};

Paths paths_in(const fs::path& folder) {
    const fs::path partial = folder / std::string(partial_audio_file_name);
    return {partial, encoder::journal_path(partial), folder / std::string(audio_file_name)};
}

InterruptedRecording report(const fs::path& folder, InterruptedState state) {
    InterruptedRecording recording;
    recording.folder = folder;
    recording.state = state;
    return recording;
}

InterruptedRecording failed(const fs::path& folder, AppError error) {
    InterruptedRecording recording = report(folder, InterruptedState::failed);
    recording.error = std::move(error);
    return recording;
}

// The smallest file type box the reader takes: its header, the major brand and the minor version.
constexpr std::uint64_t smallest_file_type_box = 16;

enum class FileFit {
    fits,      // "ftyp" up to the media start, then the "mdat" header, as the writer began it
    no_media,  // shorter than the media header: no audio ever reached the disk
    foreign,   // something else
};

FileFit fit_of(bool fits) {
    return fits ? FileFit::fits : FileFit::foreign;
}

base::Result<FileFit> fits_the_file(const OpenedFile& file, const encoder::JournalHeader& header) {
    if (header.media_start < smallest_file_type_box) {
        return FileFit::foreign;
    }
    if (header.media_start > file.facts.size || file.facts.size - header.media_start < media_header_size) {
        return FileFit::no_media;
    }
    const int fd = file.fd.get();
    const mp4::ReadAt read_at = [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        return read_exact_at(fd, offset, into);
    };
    mp4::BoxWalker walker(read_at, header.media_start);
    const auto first = walker.next();
    if (!first) {
        return first.error().kind() == AppError::Kind::AudioInvalid ? base::Result<FileFit>(FileFit::foreign)
                                                                    : base::fail(first.error());
    }
    if (!*first || (*first)->type != mp4::fourcc("ftyp") || (*first)->size != header.media_start) {
        return FileFit::foreign;
    }
    std::array<std::uint8_t, 8> media{};
    TRY(read_at(header.media_start, media));
    return fit_of(std::memcmp(media.data() + 4, "mdat", 4) == 0);
}

// The units that lie whole in a file of that size, from the start of the media data.
struct StoredUnits {
    std::size_t count = 0;
    std::uint64_t end = 0;
};

StoredUnits stored_units(const encoder::Journal& journal, std::uint64_t file_size) {
    StoredUnits units{0, journal.header.media_start + media_header_size};
    for (std::uint16_t size : journal.unit_sizes) {
        // The writer never stores an empty unit: a zero is damage.
        if (size == 0 || size > file_size - units.end) {
            break;
        }
        units.end += size;
        ++units.count;
    }
    return units;
}

// A recording without a state is shown as failed with the reason given: interrupted, so that its pipeline
// can be started again, or without audio, so that it can be seen and thrown away.
base::Status mark_failed(const fs::path& folder, records::RecordingType kind, const AppError& reason) {
    if (read_pipeline_state(folder)) {
        return {};
    }
    records::PipelineState state;
    state.version = 1;
    state.kind = kind;
    state.stage = records::PipelineStage::failed;
    state.errorCode = std::string(reason.code());
    state.errorMessage = reason.message();
    state.updatedAt = base::format_local_timestamp(base::local_now());
    return write_pipeline_state(folder, state);
}

AppError no_audio_saved() {
    return AppError(AppError::Kind::AudioInvalid, std::string(nothing_recoverable_reason));
}

// Writes the movie box over the units and ends the file; the file is cut behind the last of them.
base::Status complete_file(const fs::path& partial, const encoder::Journal& journal, const StoredUnits& units,
                           std::uint8_t frequency_index) {
    const std::uint32_t rate = journal.header.sample_rate;
    auto sink = TRY(mp4::BufferedFileSink::resume(partial, units.end));
    auto writer = TRY(mp4::Mp4Writer::resume(std::move(sink), rate, journal.header.media_start));
    TRY(writer.add_track(encoder::m4a_track_config(rate, frequency_index)));
    for (std::size_t i = 0; i < units.count; ++i) {
        mp4::Sample sample;
        sample.start_time = i * encoder::aac_frame_samples;
        sample.duration = static_cast<std::uint32_t>(encoder::aac_frame_samples);
        sample.sync = true;
        TRY(writer.add_stored_sample(1, sample, journal.unit_sizes[i]));
    }
    return writer.finish();
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The recording ended before a unit of its audio was journaled. Files that hold no audio go; bytes that no
// record places are kept as they are.
std::optional<InterruptedRecording> nothing_recoverable(const fs::path& folder, const Paths& paths,
                                                        records::RecordingType kind, bool media_on_disk) {
    if (auto marked = mark_failed(folder, kind, no_audio_saved()); !marked) {
        return failed(folder, marked.error());
    }
    if (!media_on_disk) {
        remove_quietly(paths.partial);
        remove_quietly(paths.journal);
    }
    return report(folder, InterruptedState::nothing_recoverable);
}

// Under the journal's lock: the files may have changed since they were first looked at.
std::optional<InterruptedRecording> recover_locked(const fs::path& folder, const Paths& paths) {
    if (!is_plain_file(paths.partial) || entry_exists(paths.final)) {
        return std::nullopt;
    }
    auto bytes = read_file_capped(paths.journal, journal_cap);
    if (!bytes) {
        return failed(folder, bytes.error());
    }
    const auto journal = encoder::parse_journal(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    const auto frequency_index =
        journal ? audio::sampling_frequency_index(journal->header.sample_rate) : std::nullopt;
    if (!journal || !frequency_index) {
        return report(folder, InterruptedState::unreadable_journal);
    }
    StoredUnits units;
    bool cut_short = journal->damaged_tail;
    {
        auto file = open_regular_file(paths.partial);
        if (!file) {
            return failed(folder, file.error());
        }
        const auto fits = fits_the_file(*file, journal->header);
        if (!fits) {
            return failed(folder, fits.error());
        }
        if (*fits == FileFit::foreign) {
            return report(folder, InterruptedState::unreadable_journal);
        }
        if (*fits == FileFit::no_media) {
            return nothing_recoverable(folder, paths, journal->header.kind, false);
        }
        units = stored_units(*journal, file->facts.size);
        if (units.count == 0) {
            // A file of no samples would stand in for whatever the bytes hold.
            return nothing_recoverable(folder, paths, journal->header.kind, units.end < file->facts.size);
        }
        // Units the file does not hold whole, or audio whose sizes never reached the journal.
        cut_short = cut_short || units.count < journal->unit_sizes.size() || units.end < file->facts.size;
    }
    if (auto marked =
            mark_failed(folder, journal->header.kind, AppError(AppError::Kind::PipelineInterrupted));
        !marked) {
        return failed(folder, marked.error());
    }
    if (auto completed = complete_file(paths.partial, *journal, units, *frequency_index); !completed) {
        return failed(folder, completed.error());
    }
    std::error_code error;
    fs::rename(paths.partial, paths.final, error);
    if (error) {
        return failed(folder, base::app_error_from_io(error));
    }
    remove_quietly(paths.journal);
    InterruptedRecording recording = report(folder, InterruptedState::completed);
    recording.units = units.count;
    recording.duration_ms = units.count * encoder::aac_frame_samples * 1000 / journal->header.sample_rate;
    recording.cut_short = cut_short;
    return recording;
}

// A complete "audio.m4a" whose journal is still there: a folder without a state gets the interrupted one,
// of the journal's kind, before the journal goes, so that its pipeline can be started again.
std::optional<InterruptedRecording> complete_without_state(const fs::path& folder, const Paths& paths) {
    if (!read_pipeline_state(folder)) {
        auto bytes = read_file_capped(paths.journal, journal_cap);
        if (!bytes) {
            return failed(folder, bytes.error());
        }
        const auto journal = encoder::parse_journal(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (!journal) {
            return report(folder, InterruptedState::unreadable_journal);
        }
        if (auto marked =
                mark_failed(folder, journal->header.kind, AppError(AppError::Kind::PipelineInterrupted));
            !marked) {
            return failed(folder, marked.error());
        }
        remove_quietly(paths.journal);
        return report(folder, InterruptedState::unprocessed);
    }
    remove_quietly(paths.journal);
    return std::nullopt;
}

}  // namespace

std::optional<InterruptedRecording> recover_interrupted_recording(const fs::path& folder) {
    const Paths paths = paths_in(folder);
    const bool has_final = entry_exists(paths.final);
    if (has_final || !is_plain_file(paths.partial)) {
        if (has_final && !entry_exists(paths.partial) && is_plain_file(paths.journal)) {
            // Left by an end that stopped between the rename and the journal's removal, or that could not
            // write the recording's first state (the journal then keeps its kind).
            if (auto lock = encoder::lock_idle_journal(paths.journal); lock && *lock) {
                return complete_without_state(folder, paths);
            }
        }
        return std::nullopt;
    }
    const auto journal = entry_facts(paths.journal);
    if (!journal) {
        return is_not_found(journal.error()) ? report(folder, InterruptedState::no_journal)
                                             : failed(folder, journal.error());
    }
    if (!journal->is_plain_file()) {
        return report(folder, InterruptedState::unreadable_journal);
    }
    auto lock = encoder::lock_idle_journal(paths.journal);
    if (!lock) {
        // Gone since it was seen: its recording's stop (or another recovery) finished it meanwhile.
        if (is_not_found(lock.error())) {
            if (!is_plain_file(paths.partial)) {
                return std::nullopt;
            }
            return report(folder, InterruptedState::no_journal);
        }
        return failed(folder, lock.error());
    }
    if (!*lock) {
        return report(folder, InterruptedState::recording);
    }
    return recover_locked(folder, paths);
}

std::vector<InterruptedRecording> recover_project_recordings(const fs::path& project_folder) {
    std::vector<InterruptedRecording> found;
    auto folders = list_recording_folders(project_folder);
    if (!folders) {
        return found;
    }
    for (const RecordingFolder& folder : *folders) {
        if (auto recording = recover_interrupted_recording(folder.path)) {
            found.push_back(std::move(*recording));
        }
    }
    return found;
}

std::vector<InterruptedRecording> recover_library_recordings(const fs::path& root) {
    std::vector<InterruptedRecording> found;
    auto projects = scan_projects(root);
    if (!projects) {
        return found;
    }
    for (const std::string& project : *projects) {
        auto recordings = recover_project_recordings(root / project);
        found.insert(found.end(), std::make_move_iterator(recordings.begin()),
                     std::make_move_iterator(recordings.end()));
    }
    return found;
}

std::optional<std::string> interrupted_log_line(const InterruptedRecording& recording) {
    const std::string folder = recording.folder.string();
    switch (recording.state) {
        case InterruptedState::completed:
            return fmt::format("interrupted recording completed: {} ({} ms of audio{})", folder,
                               recording.duration_ms, recording.cut_short ? ", the last seconds lost" : "");
        case InterruptedState::no_journal:
            return fmt::format("interrupted recording left as it is: {} has no journal of its audio", folder);
        case InterruptedState::nothing_recoverable:
            return fmt::format(
                "interrupted recording marked as failed: {} ended before any of its audio was saved", folder);
        case InterruptedState::unreadable_journal:
            return fmt::format("interrupted recording left as it is: the journal of {} does not read",
                               folder);
        case InterruptedState::failed:
            return fmt::format("interrupted recording not completed: {}: {}", folder,
                               recording.error ? recording.error->text_form() : std::string("unknown"));
        case InterruptedState::unprocessed:
            return fmt::format(
                "stopped recording marked as interrupted: {} has its audio but was never processed", folder);
        case InterruptedState::recording:
            break;
    }
    return std::nullopt;
}

}  // namespace quorvale::storage
