/*
 * Counts the units named in the journal that belongs to a partial audio file; a journal that is
 * absent or does not parse counts as zero.
 */
#include "support/journaled_units.hpp"

#include <system_error>

#include "audio/encoder/unit_journal.hpp"
#include "support/m4a_files.hpp"

namespace quorvale::testing {

std::size_t journaled_units(const std::filesystem::path& partial_audio) {
    const auto journal = audio::encoder::journal_path(partial_audio);
    std::error_code error;
    if (!std::filesystem::exists(journal, error)) {
        return 0;
    }
    const auto read = audio::encoder::parse_journal(file_bytes(journal));
    return read ? read->unit_sizes.size() : 0;
}

}  // namespace quorvale::testing
