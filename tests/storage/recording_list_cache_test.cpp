#include "storage/recording_list_cache.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "json/json.hpp"
#include "storage/recording_list.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::string big_endian_u32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string m4a_of_seconds(std::uint32_t seconds) {
    const std::string mvhd_payload = std::string(4, '\0') + big_endian_u32(0) + big_endian_u32(0) +
                                     big_endian_u32(1000) + big_endian_u32(1000 * seconds) +
                                     std::string(80, '\0');
    const std::string mvhd = big_endian_u32(8 + mvhd_payload.size()) + "mvhd" + mvhd_payload;
    return big_endian_u32(16) + std::string("ftypM4A \0\0\0\0", 12) + big_endian_u32(8 + mvhd.size()) +
           "moov" + mvhd;
}

std::string pipeline_state_text(std::string_view kind, std::string_view stage) {
    return fmt::format(R"({{"version":1,"kind":"{}","stage":"{}","errorCode":null,"errorMessage":null,)"
                       R"("output":null,"language":"en","updatedAt":"2025-03-05T09:10:00"}})",
                       kind, stage);
}

// Writes over the file in place, as an editor may, keeping its inode.
void overwrite_in_place(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Moves the file's modification time back to what it was, so that only its status change tells.
void set_modified(const fs::path& path, const struct timespec& modified) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct timespec modified_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mtim;
}

std::int64_t changed_ns(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

// Waits until the file system's clock has moved past every change made so far, as the stamps of a later
// change could otherwise equal them within its time granularity.
void pass_a_clock_tick(const fs::path& probe) {
    write_file(probe, "first");
    const std::int64_t first = changed_ns(probe);
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(3));
    while (changed_ns(probe) <= first) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file times never moved on";
        overwrite_in_place(probe, "again");
    }
}

std::string listing_text(const base::Result<std::vector<records::RecordingEntry>>& entries) {
    if (!entries) {
        return "error " + std::string(entries.error().code());
    }
    return json::to_compact(*entries).value_or("unwritable");
}

class RecordingListCacheTest : public ::testing::Test {
protected:
    fs::path project() const { return dir_ / "Work"; }
    fs::path recording(const std::string& name) const {
        const fs::path path = project() / name;
        fs::create_directories(path);
        return path;
    }
    // A project of three recordings with every file an entry reads.
    void write_library() {
        for (const std::string name : {"20250305-0907", "20250305-0907-2", "20250306-1000"}) {
            const fs::path folder = recording(name);
            write_file(folder / "audio.m4a", m4a_of_seconds(61));
            write_file(folder / "pipeline.json", pipeline_state_text("meeting", "done"));
            write_file(folder / "summary.md", "# Weekly sync\n\nNotes");
            write_file(folder / "transcript.md", "# Transcript\n\nhello");
            write_file(folder / "shot-00m05s.png", "png");
            write_file(folder / "screenshots.json", R"([{"file":"shot-00m05s.png","offsetMs":5000}])");
        }
    }

    TempDir dir_;
};

// After each change the cached listing is the listing read afresh, whatever the change touched.
TEST_F(RecordingListCacheTest, EveryChangeShowsInTheNextListing) {
    const fs::path folder = project() / "20250305-0907-2";
    const struct Case {
        const char* change;
        std::function<void()> make;
    } cases[] = {
        {"summary edited in place to another title of the same length",
         [&] {
             const auto before = modified_of(folder / "summary.md");
             overwrite_in_place(folder / "summary.md", "# Weekly plan\n\nNotes");
             set_modified(folder / "summary.md", before);
         }},
        {"summary replaced through a rename",
         [&] {
             write_file(folder / ".summary.md.tmp", "# Renamed\n");
             fs::rename(folder / ".summary.md.tmp", folder / "summary.md");
         }},
        {"summary removed, the title from the transcript", [&] { fs::remove(folder / "summary.md"); }},
        {"transcript edited in place",
         [&] { overwrite_in_place(folder / "transcript.md", "# T\n\n**Bo:** hi"); }},
        {"stage changed",
         [&] { overwrite_in_place(folder / "pipeline.json", pipeline_state_text("prompt", "failed")); }},
        {"audio grown in place", [&] { overwrite_in_place(folder / "audio.m4a", m4a_of_seconds(3600)); }},
        {"screenshot added",
         [&] {
             write_file(folder / "shot-00m09s.png", "png");
             overwrite_in_place(folder / "screenshots.json",
                                R"([{"file":"shot-00m05s.png","offsetMs":5000},)"
                                R"({"file":"shot-00m09s.png","offsetMs":9000}])");
         }},
        {"screenshot file removed", [&] { fs::remove(folder / "shot-00m05s.png"); }},
        {"archived", [&] { write_file(folder / "archive.json", "{}"); }},
        {"imported title given",
         [&] {
             write_file(folder / "import.json",
                        R"({"source":"watch","original":"a.mp3","title":"Board call",)"
                        R"("recordedAt":"2025-03-05T09:07","importedAt":"2025-03-06T10:00"})");
         }},
        {"recording added", [&] { write_file(recording("20250307-0800") / "transcript.md", "# T\n\nnew"); }},
        {"recording removed", [&] { fs::remove_all(project() / "20250305-0907"); }},
        {"folder replaced by a link",
         [&] {
             fs::remove_all(project() / "20250306-1000");
             fs::create_directory_symlink(folder, project() / "20250306-1000");
         }},
        {"project removed", [&] { fs::remove_all(project()); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        fs::remove_all(project());
        write_library();
        // Every stamp counts as settled at once, so that only the stamps tell a change.
        RecordingListCache cache(std::chrono::nanoseconds(0));
        ASSERT_EQ(listing_text(cache.scan(dir_.path(), "Work")),
                  listing_text(scan_recordings(dir_.path(), "Work")));
        pass_a_clock_tick(dir_ / "probe");
        test.make();
        EXPECT_EQ(listing_text(cache.scan(dir_.path(), "Work")),
                  listing_text(scan_recordings(dir_.path(), "Work")));
    }
}

// A folder of the same name in another project is another recording.
TEST_F(RecordingListCacheTest, ProjectsAreKeptApartAndErrorsPassThrough) {
    write_library();
    const fs::path home = dir_ / "Home" / "20250305-0907";
    fs::create_directories(home);
    write_file(home / "pipeline.json", pipeline_state_text("prompt", "done"));
    write_file(home / "prompt.md", "# Home list\n");
    RecordingListCache cache(std::chrono::nanoseconds(0));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(listing_text(cache.scan(dir_.path(), "Work")),
                  listing_text(scan_recordings(dir_.path(), "Work")));
        const auto listed = cache.scan(dir_.path(), "Home");
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().title, "Home list");
        EXPECT_EQ(listed->front().path, home);
    }
    EXPECT_EQ(cache.scan(dir_.path(), "a/b").error().code(), "invalid_project_name");
    EXPECT_TRUE(cache.scan(dir_.path(), "Missing")->empty());
}

}  // namespace
}  // namespace quorvale::storage
