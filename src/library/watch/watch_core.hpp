#pragma once

#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::library::watch {

// What the watch worker needs of the application core. Called on the worker's thread; the core takes its
// own locks inside each call.
class WatchCore {
public:
    virtual ~WatchCore() = default;
    // A copy of the settings as they are now.
    virtual records::Settings settings() const = 0;
    // Imports files as recordings of a project and queues them, as the import command does.
    virtual base::Result<records::ImportOutcome> import_recordings(const records::ImportRequest& request,
                                                                   records::ImportSource source) = 0;
    // Adds files to the import offers that the main window takes.
    virtual void offer_imports(const std::vector<std::filesystem::path>& paths) = 0;
};

}  // namespace quorvale::library::watch
