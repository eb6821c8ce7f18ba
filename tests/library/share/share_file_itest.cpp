// Share packages are read back by Python's zipfile, an archive reader that is not ours.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "library/share/share_file.hpp"
#include "library/share/share_page.hpp"
#include "pipeline/models/sha256.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::share {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// One line per entry: name, method, Unix mode, date and time, size, and the content's SHA-256.
constexpr std::string_view list_entries = R"(
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    for info in archive.infolist():
        data = archive.read(info)
        print(info.filename, info.compress_type, oct(info.external_attr >> 16),
              "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time, len(data), hashlib.sha256(data).hexdigest()[:12])
)";

// Twelve digits match the [:12] cut in the Python script; change both together.
std::string sha12(std::string_view data) {
    return pipeline::sha256_hex(data).substr(0, 12);
}

// Lists the archive through the script above, whose testzip assertion turns a damaged entry into a
// non-zero exit code. EXPECT is used because ASSERT cannot return from a function that gives back
// a value; the caller then compares whatever was printed.
std::string entries_of(const fs::path& archive) {
    const auto out = testing::run_program({"python3", "-c", std::string(list_entries), archive.string()});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// Builds the time from local_days without any time zone, so the expected entry dates do not depend
// on the machine's settings.
base::LocalDateTime at(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    const local_days date{std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)};
    return base::LocalDateTime(date + hours(hour) + minutes(minute) + seconds(second));
}

// GoogleTest makes a new fixture for each test, so a test may change document_ or the files in
// dir_ without affecting the next one.
class SharePackage : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so without python3 even the HTML
        // test, which reads no archive, is skipped.
        if (!testing::program_available("python3")) {
            GTEST_SKIP() << "python3 is needed to read the archives back";
        }
        write_file(dir_ / "shot-00m01s.png", "png-one");
        write_file(dir_ / "shot-00m02s.png", "png-two");
        // The size matters to the failed-write test: audio is stored uncompressed, so these 300000
        // bytes must stay above the 100000-byte limit set there.
        write_file(dir_ / "audio.m4a", std::string(300000, 'a'));
        document_.title = "Weekly";
        document_.meta = "Team \u00B7 Meeting";
        document_.parts = {{"summary.md", "# Weekly\n\n![shot-00m01s.png](shot-00m01s.png)\n"},
                           {"transcript.md", "# Transcript\n\nHello\n"}};
        document_.shots = {{"shot-00m01s.png", dir_ / "shot-00m01s.png", 1000},
                           {"shot-00m02s.png", dir_ / "shot-00m02s.png", 2000}};
        document_.audio = dir_ / "audio.m4a";
    }

    TempDir dir_;
    SharedDocument document_;
};

TEST_F(SharePackage, ZipEntriesNamesMethodsModesAndDates) {
    const fs::path destination = dir_ / "Team-2026-03-05-0907-meeting.zip";
    const auto written =
        write_share_file(document_, records::ShareFormat::zip, "Team-2026-03-05-0907-meeting", destination,
                         at(2026, 3, 5, 9, 7, 31));
    ASSERT_TRUE(written) << written.error().text_form();
    EXPECT_EQ(*written, fs::file_size(destination));
    EXPECT_FALSE(fs::exists(dir_ / "Team-2026-03-05-0907-meeting.zip.part"));

    const std::string page = linked_share_page(document_);
    // The stem argument becomes the folder that holds each entry. The order is fixed as well: text
    // parts, page, screenshots in list order, then audio.
    const std::string stem = "Team-2026-03-05-0907-meeting/";
    // Text is deflated (8), pictures and sound are stored (0); the seconds are even, as the format keeps
    // them.
    const std::string expected =
        stem + "summary.md 8 0o100644 2026-03-05 09:07:30 " +
        std::to_string(document_.parts[0].markdown.size()) + " " + sha12(document_.parts[0].markdown) + "\n" +
        stem + "transcript.md 8 0o100644 2026-03-05 09:07:30 " +
        std::to_string(document_.parts[1].markdown.size()) + " " + sha12(document_.parts[1].markdown) + "\n" +
        stem + "summary.html 8 0o100644 2026-03-05 09:07:30 " + std::to_string(page.size()) + " " +
        sha12(page) + "\n" + stem + "shot-00m01s.png 0 0o100644 2026-03-05 09:07:30 7 " + sha12("png-one") +
        "\n" + stem + "shot-00m02s.png 0 0o100644 2026-03-05 09:07:30 7 " + sha12("png-two") + "\n" + stem +
        "audio.m4a 0 0o100644 2026-03-05 09:07:30 300000 " + sha12(std::string(300000, 'a')) + "\n";
    EXPECT_EQ(entries_of(destination), expected);
    EXPECT_NE(page.find("<img src=\"shot-00m01s.png\""), std::string::npos);
}

TEST_F(SharePackage, AudioAloneAndClockYearsOutsideTheFormat) {
    SharedDocument audio_only;
    audio_only.audio = dir_ / "audio.m4a";
    const fs::path destination = dir_ / "a.zip";
    // With only audio there is no page entry, as the exact one-line listing shows. The year 1975
    // is raised to 1980 while month, day and time stay as given.
    ASSERT_TRUE(
        write_share_file(audio_only, records::ShareFormat::zip, "S", destination, at(1975, 6, 1, 12, 0, 0)));
    EXPECT_EQ(entries_of(destination),
              "S/audio.m4a 0 0o100644 1980-06-01 12:00:00 300000 " + sha12(std::string(300000, 'a')) + "\n");

    ASSERT_TRUE(write_share_file(audio_only, records::ShareFormat::zip, "S", destination,
                                 at(2150, 12, 31, 23, 59, 59)));
    EXPECT_NE(entries_of(destination).find(" 2107-12-31 23:59:58 "), std::string::npos);

    // Screenshots without text parts still get a page. It is named index.html here, while the
    // package whose first part is summary.md has summary.html, and it comes before the pictures.
    SharedDocument shots_only;
    shots_only.title = "T";
    shots_only.shots = document_.shots;
    ASSERT_TRUE(
        write_share_file(shots_only, records::ShareFormat::zip, "S", destination, at(2026, 1, 1, 0, 0, 0)));
    const std::string entries = entries_of(destination);
    EXPECT_TRUE(entries.starts_with("S/index.html 8 ")) << entries;
}

TEST_F(SharePackage, TheHtmlFormatIsTheSelfContainedPage) {
    const fs::path destination = dir_ / "page.html";
    const auto written = write_share_file(document_, records::ShareFormat::html, "ignored", destination);
    ASSERT_TRUE(written);
    const std::string page = read_file(destination);
    EXPECT_EQ(page, inline_share_page(document_));
    EXPECT_NE(page.find("src=\"data:image/png;base64,cG5nLW9uZQ==\""), std::string::npos);
    EXPECT_EQ(*written, page.size());
}

// Fails a write in three ways: a refused source file, a write that hits a limit, and a missing
// destination folder. After the first two, the old package must be unchanged and the ".part" file
// gone, including the leftover planted at the start.
TEST_F(SharePackage, AFailedWriteLeavesNoPartFileAndTheOldPackage) {
    const fs::path destination = dir_ / "p.zip";
    write_file(destination, "previous package");
    // A leftover from an earlier run is replaced, not a reason to fail.
    write_file(dir_ / "p.zip.part", "leftover");

    // A screenshot that turned into a link fails the package with the file error.
    fs::remove(dir_ / "shot-00m02s.png");
    // The target is a readable picture, so the refusal comes from the entry being a link and not
    // from its content.
    fs::create_symlink(dir_ / "shot-00m01s.png", dir_ / "shot-00m02s.png");
    const auto linked = write_share_file(document_, records::ShareFormat::zip, "S", destination);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), base::io_refused(base::IoRefusal::NotRegular));
    EXPECT_EQ(read_file(destination), "previous package");
    EXPECT_FALSE(fs::exists(dir_ / "p.zip.part"));

    // The disk fills up while the archive is written: the writer's failure reports the system's error.
    fs::remove(dir_ / "shot-00m02s.png");
    write_file(dir_ / "shot-00m02s.png", "png-two");
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process when a write passes the file size limit. Ignored, it
    // lets the write fail with EFBIG, which is the FileTooLarge error expected below.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. It
    // applies to the whole process, so it is restored right after the call, before an ASSERT can
    // leave the test early.
    small.rlim_cur = 100000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const auto full = write_share_file(document_, records::ShareFormat::zip, "S", destination);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), base::app_error_from_io(base::IoErrorKind::FileTooLarge));
    EXPECT_EQ(read_file(destination), "previous package");
    EXPECT_FALSE(fs::exists(dir_ / "p.zip.part"));

    // A destination folder that is not there cannot take the ".part" file.
    const auto nowhere =
        write_share_file(document_, records::ShareFormat::html, "S", dir_ / "missing" / "p.html");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), base::app_error_from_io(base::IoErrorKind::NotFound));
}

// Lowers the descriptor limit to 256 and packs 2000 screenshots, so a writer that opened all the
// sources up front would run out. The limit is put back before the first ASSERT on the result and
// before python3 is started.
TEST_F(SharePackage, TwoThousandScreenshotsArePackedWithAFewFilesOpenAtATime) {
    constexpr int shot_count = 2000;
    document_.shots.clear();
    for (int i = 0; i < shot_count; ++i) {
        const std::string name = fmt::format("shot-{:04}.png", i);
        write_file(dir_ / name, fmt::format("png-{}", i));
        document_.shots.push_back({name, dir_ / name, static_cast<std::uint64_t>(i) * 1000});
    }
    const fs::path destination = dir_ / "many.zip";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    few.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const auto written = write_share_file(document_, records::ShareFormat::zip, "Many", destination);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(written) << written.error().text_form();

    const std::string entries = entries_of(destination);
    // The 4 are the fixture's two text parts, the page and the audio, since only the screenshots
    // were replaced: 2004 lines in all.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), shot_count + 4);
    for (const int i : {0, 999, shot_count - 1}) {
        const std::string content = fmt::format("png-{}", i);
        EXPECT_NE(entries.find(fmt::format("Many/shot-{:04}.png 0 0o100644", i)), std::string::npos) << i;
        // This looks for size and hash anywhere in the listing, not on the line of that name. It
        // still tells the samples apart because each file holds its own number.
        EXPECT_NE(entries.find(fmt::format("{} {}\n", content.size(), sha12(content))), std::string::npos)
            << i;
    }
    EXPECT_NE(entries.find("Many/audio.m4a 0 0o100644"), std::string::npos);
}

TEST(ZipEntryTime, ClampsTheYearAndFallsBackForImpossibleFields) {
    struct Row {
        base::CalendarFields local;
        DosTime dos;
    };
    // Time packs as hour << 11, minute << 5 and half the seconds; date as year minus 1980 << 9,
    // month << 5 and day. So 09:07:31 gives 31 / 2 = 15, and 2026 gives 46. A year outside 1980 to
    // 2107 is clamped alone, 1970 to 0 and 2300 to 127, with the other fields kept. Second 60 or
    // month 13 instead replaces the whole stamp with 1980-01-01 00:00:00.
    const Row rows[] = {
        {{2026, 3, 5, 9, 7, 31}, {(9 << 11) | (7 << 5) | 15, (46 << 9) | (3 << 5) | 5}},
        {{1970, 1, 2, 0, 0, 0}, {0, (0 << 9) | (1 << 5) | 2}},
        {{2300, 12, 31, 23, 59, 59}, {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31}},
        {{2026, 3, 5, 9, 7, 60}, {0, (1 << 5) | 1}},  // a leap second has no place in the format
        {{2026, 13, 5, 9, 7, 0}, {0, (1 << 5) | 1}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(zip_entry_time(row.local), row.dos) << row.local.year;
    }
}

}  // namespace
}  // namespace quorvale::library::share
