#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "platform/known_folders.hpp"

namespace quorvale::library {

// The folder of the frozen screens, made private to the user (0700): the program's folder in the
// runtime folder, which lives only while the user is logged in, or in the local application data where
// the system has no runtime folder. The frozen screen is no file there any more, only the address under
// which the page loads it from memory; earlier builds left their files there.
base::Result<std::filesystem::path> frozen_screen_folder(const platform::KnownFolders& folders);

// "frozen-screen-{pid}-{number}.png".
std::string frozen_screen_name(pid_t process, std::uint32_t number);

// The number of this process's next frozen screen: 1 for the first, counted up in one atomic step.
std::uint32_t next_frozen_screen_number();

// Deletes every entry of the folder whose name begins with "frozen-screen-" (left by an earlier run),
// ignoring failures; a folder that cannot be listed is skipped.
void remove_old_frozen_screens(const std::filesystem::path& folder);

}  // namespace quorvale::library
