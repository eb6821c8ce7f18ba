/*
 * Follows the import record in both directions: an item and two fixed times are turned into the
 * record and its JSON text, and hand-written import.json files are read back through the storage
 * code. Writing is pinned to the exact text, while reading tolerates unknown keys and a missing
 * title but gives nothing for a record that breaks its other rules.
 */
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "library/import/import_file.hpp"
#include "storage/recording_files.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::library::import {
namespace {

namespace chrono = std::chrono;

// Local calendar days carry no time zone, so the expected text is the same on every machine.
const base::LocalDateTime recorded(chrono::local_days(chrono::year(2026) / 11 / 15).time_since_epoch() +
                                  chrono::hours(19) + chrono::minutes(51) + chrono::seconds(30));
const base::LocalDateTime imported(chrono::local_days(chrono::year(2026) / 11 / 16).time_since_epoch() +
                                  chrono::hours(8) + chrono::minutes(2) + chrono::seconds(3));

TEST(ImportRecord, IsWrittenInItsKeyOrderWithoutAFinalNewline) {
    // The record keeps only the file name of the path, and its recordedAt stops at the minute
    // although importedAt keeps the seconds.
    const records::ImportItem item{"/phone/Team call.m4a", "  Team call \n", "2026-11-15 19:51:30"};
    auto text = json::to_indented(import_info_for(item, records::ImportSource::watch, recorded, imported));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n"
              "  \"source\": \"watch\",\n"
              "  \"original\": \"Team call.m4a\",\n"
              "  \"title\": \"Team call\",\n"
              "  \"recordedAt\": \"2026-11-15T19:51\",\n"
              "  \"importedAt\": \"2026-11-16T08:02:03\"\n"
              "}");
}

TEST(ImportRecord, TitlesAreTrimmedCutOrNull) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> stored;
    };
    const std::string long_title(250, 'x');
    // A title that is blank after trimming is stored as null, not as an empty string. The em space
    // literal is split because the B of Board would otherwise be read as a further hex digit of
    // \x83.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {long_title, long_title.substr(0, 200)},
        {"\xe2\x80\x83"
         "Board call",
         "Board call"},  // an em space is whitespace too
    };
    for (const Case& test : cases) {
        const records::ImportItem item{"/a/b.mp3", test.title, ""};
        EXPECT_EQ(import_info_for(item, records::ImportSource::file, recorded, imported).title, test.stored);
    }
}

TEST(ImportRecord, ReadsBackLeniently) {
    testing::TempDir dir;
    const auto read = [&](const std::string& text) {
        testing::write_file(dir / "import.json", text);
        return storage::read_import_info(dir.path());
    };
    // Has no braces, so each case below can add its own keys before closing the object.
    const std::string base = R"("source":"file","original":"a.mp3","recordedAt":"2026-11-15T19:51")";
    auto extra = read("{" + base + R"(,"importedAt":"2026-11-16T08:02:03","later":[1,2]})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->title, std::nullopt);
    EXPECT_EQ(extra->importedAt, "2026-11-16T08:02:03");
    EXPECT_FALSE(read("{" + base + "}"));
    // A repeated key makes the record unreadable, whether the two values differ, as here, or
    // agree, as for source below.
    EXPECT_FALSE(read("{" + base + R"(,"importedAt":"x","importedAt":"y"})"));
    EXPECT_FALSE(read("{" + base + R"(,"importedAt":"x","source":"file"})"));
    EXPECT_FALSE(read(R"({"source":"dropbox","original":"a","recordedAt":"r","importedAt":"i"})"));
    // Well-formed JSON is still refused when one value brings the file to more than 70000 bytes.
    EXPECT_FALSE(read("{" + base + R"(,"importedAt":")" + std::string(70000, 'x') + "\"}"));
}

}  // namespace
}  // namespace quorvale::library::import
