/*
 * Picks and prepares a private folder, builds frozen screen names from process and number, and
 * clears out entries left under such names. Naming and clearing share one prefix, so a changed
 * prefix would leave older files behind.
 */
#include "library/snip/frozen_screen.hpp"

#include <fmt/format.h>

#include <atomic>
#include <string_view>

#include "base/app_identity.hpp"
#include "base/failure.hpp"
#include "storage/private_folder.hpp"

namespace quorvale::library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view frozen_screen_prefix = "frozen-screen-";

}  // namespace

base::Result<fs::path> frozen_screen_folder(const platform::KnownFolders& folders) {
    std::optional<fs::path> base = folders.runtime();
    if (!base) {
        base = folders.local_app_data();
    }
    if (!base) {
        return base::fail(
            base::io_error("No folder for the frozen screen: neither the runtime folder nor the "
                           "home folder is known"));
    }
    fs::path folder = *base / base::application_identifier;
    TRY(storage::make_private_folder(folder));
    return folder;
}

std::string frozen_screen_name(pid_t process, std::uint32_t number) {
    return fmt::format("{}{}-{}.png", frozen_screen_prefix, process, number);
}

// fetch_add returns the value before the addition, so the first call gets 0 and returns 1. Relaxed
// order is enough, as only the number itself must be unique.
std::uint32_t next_frozen_screen_number() {
    static std::atomic<std::uint32_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void remove_old_frozen_screens(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (entries->path().filename().string().starts_with(frozen_screen_prefix)) {
            // Kept apart from the loop's error, so that one entry that cannot be removed does not
            // end the sweep.
            std::error_code ignored;
            fs::remove(entries->path(), ignored);
        }
    }
}

}  // namespace quorvale::library
