#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "records/records.hpp"
#include "storage/change_stamp.hpp"
#include "storage/recording_folders.hpp"

namespace quorvale::storage {

// The recordings of the projects as the last listing of each read them. Each entry is kept with the stamps
// of its folder and of the files its values are read from, and is read again once any of them changed: a
// file created, removed or renamed in the folder changes the folder's stamp, a file written in place its own.
//
// Threading: none of its own; its owner holds it under one lock for a whole listing.
class RecordingListCache {
public:
    // Stamps whose times are less than `settle` old when they are read are not relied on the next time: a
    // file written twice within the file system's time granularity can keep its stamp.
    explicit RecordingListCache(std::chrono::nanoseconds settle = std::chrono::seconds(2))
        : settle_(settle) {}

    // What `scan_recordings` gives for the project, reading only the recordings that changed since the
    // project was last listed. The entries of recordings gone from it are dropped.
    base::Result<std::vector<records::RecordingEntry>> scan(const std::filesystem::path& root,
                                                            std::string_view project);

private:
    // The recording folder, then each file its entry reads.
    using Stamps = std::array<std::optional<ChangeStamp>, 8>;
    struct Kept {
        Stamps stamps;
        records::RecordingEntry entry;
    };
    using ProjectEntries = std::unordered_map<std::string, Kept>;  // by folder name

    static Stamps stamps_of(const RecordingFolder& folder);
    bool settled(const Stamps& stamps, std::int64_t before_ns) const;

    std::chrono::nanoseconds settle_;
    std::unordered_map<std::string, ProjectEntries> projects_;  // by the project folder's path
};

}  // namespace quorvale::storage
