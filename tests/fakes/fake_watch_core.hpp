#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "library/watch/watch_worker.hpp"

namespace quorvale::testing {

// The core as the watch worker sees it: settings the test sets, imports answered by `importer` (by default
// a success into the requested project), and the offers kept for the test to read.
//
// Threading: the settings and the importer are set before the worker runs; the rest takes its mutex.
class FakeWatchCore final : public library::watch::WatchCore {
public:
    using Importer = std::function<base::Result<records::ImportOutcome>(const records::ImportRequest&,
                                                                        records::ImportSource)>;

    records::Settings current;
    Importer importer;
    mutable std::atomic<int> settings_reads{0};

    records::Settings settings() const override {
        ++settings_reads;
        return current;
    }

    base::Result<records::ImportOutcome> import_recordings(const records::ImportRequest& request,
                                                           records::ImportSource source) override {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        if (importer) {
            return importer(request, source);
        }
        return records::ImportOutcome{request.project, {"20260101-0000"}, {}};
    }

    void offer_imports(const std::vector<std::filesystem::path>& paths) override {
        std::lock_guard lock(mutex_);
        offers_.push_back(paths);
    }

    std::vector<records::ImportRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::vector<std::filesystem::path>> offers() const {
        std::lock_guard lock(mutex_);
        return offers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<records::ImportRequest> requests_;
    std::vector<std::vector<std::filesystem::path>> offers_;
};

}  // namespace quorvale::testing
