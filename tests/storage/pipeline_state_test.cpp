/*
 * Pins down pipeline.json, the file that records how far the processing of a recording has got.
 * States are written with write_pipeline_state and compared byte for byte, then read back and
 * compared as values, so both directions must agree. Hand-written texts then show which departures
 * from that form the reader accepts, and the last tests cover the size cap, links and a missing
 * folder.
 */
#include "storage/pipeline_state.hpp"

#include <gtest/gtest.h>

#include "storage/file_access.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Leaves output and language unset, and puts quotes and a line break into the message so that
// escaping is exercised.
records::PipelineState failed_state() {
    records::PipelineState state;
    state.version = 1;
    state.kind = records::RecordingType::prompt;
    state.stage = records::PipelineStage::failed;
    state.errorCode = "network_error";
    state.errorMessage = "Could not reach \"api\"\n[redacted]";
    state.updatedAt = "2025-03-05T09:12:30";
    return state;
}

TEST(PipelineStateFile, ExactFormWithoutLanguage) {
    TempDir dir;
    ASSERT_TRUE(write_pipeline_state(dir.path(), failed_state()));
    // Key order, two-space indentation and the lack of a final line break are all part of the
    // form. An unset output is written as null, but an unset language leaves its key out
    // altogether.
    EXPECT_EQ(read_file(dir / "pipeline.json"),
              "{\n"
              "  \"version\": 1,\n"
              "  \"kind\": \"prompt\",\n"
              "  \"stage\": \"failed\",\n"
              "  \"errorCode\": \"network_error\",\n"
              "  \"errorMessage\": \"Could not reach \\\"api\\\"\\n[redacted]\",\n"
              "  \"output\": null,\n"
              "  \"updatedAt\": \"2025-03-05T09:12:30\"\n"
              "}");
    EXPECT_EQ(read_pipeline_state(dir.path()), failed_state());
}

TEST(PipelineStateFile, ExactFormWithLanguage) {
    TempDir dir;
    records::PipelineState state;
    state.version = 1;
    state.kind = records::RecordingType::meeting;
    state.stage = records::PipelineStage::done;
    state.output = "summary.md";
    state.language = "de";
    state.updatedAt = "2025-03-05T09:20:00";
    ASSERT_TRUE(write_pipeline_state(dir.path(), state));
    // With a language set, its key stands between output and updatedAt; the unset error fields
    // still appear as null.
    EXPECT_EQ(read_file(dir / "pipeline.json"),
              "{\n"
              "  \"version\": 1,\n"
              "  \"kind\": \"meeting\",\n"
              "  \"stage\": \"done\",\n"
              "  \"errorCode\": null,\n"
              "  \"errorMessage\": null,\n"
              "  \"output\": \"summary.md\",\n"
              "  \"language\": \"de\",\n"
              "  \"updatedAt\": \"2025-03-05T09:20:00\"\n"
              "}");
    EXPECT_EQ(read_pipeline_state(dir.path()), state);
}

TEST(PipelineStateFile, ReadingIsLenientOnlyWhereTheFormAllows) {
    TempDir dir;
    // Replaces the file with the given text and reads it back, so the cases do not affect one
    // another.
    const auto read = [&](const std::string& text) {
        write_file(dir / "pipeline.json", text);
        return read_pipeline_state(dir.path());
    };
    // Unknown keys are skipped, the nullable fields may be missing, and updatedAt may be any text,
    // as "x" shows.
    EXPECT_TRUE(read(R"({"version":1,"kind":"meeting","stage":"transcribing","updatedAt":"x","extra":[1]})"));
    // These are refused: a missing updatedAt, an unknown kind, a repeated key even with an equal
    // value, text after the closing brace, and plain non-JSON.
    EXPECT_FALSE(read(R"({"version":1,"kind":"meeting","stage":"transcribing"})"));
    EXPECT_FALSE(read(R"({"version":1,"kind":"talk","stage":"done","updatedAt":"x"})"));
    EXPECT_FALSE(read(R"({"version":1,"version":1,"kind":"meeting","stage":"done","updatedAt":"x"})"));
    EXPECT_FALSE(read(R"({"version":1,"kind":"meeting","stage":"done","updatedAt":"x"} x)"));
    EXPECT_FALSE(read("not json"));
}

TEST(PipelineStateFile, CapAndLinks) {
    TempDir dir;
    std::string text = R"({"version":1,"kind":"meeting","stage":"done","updatedAt":"x"})";
    // Spaces after the closing brace are still valid JSON, so the text can be filled up to exactly
    // the cap without changing its meaning. It must read at that size and fail with one byte more.
    text += std::string(pipeline_state_cap - text.size(), ' ');
    write_file(dir / "pipeline.json", text);
    EXPECT_TRUE(read_pipeline_state(dir.path()));
    write_file(dir / "pipeline.json", text + " ");
    EXPECT_FALSE(read_pipeline_state(dir.path()));

    TempDir other;
    // The link points at a file the writer itself produced, so the refusal can come from nothing
    // but the link.
    ASSERT_TRUE(write_pipeline_state(other.path(), failed_state()));
    // The oversized file has to go first, as create_symlink fails on a name that exists.
    fs::remove(dir / "pipeline.json");
    fs::create_symlink(other / "pipeline.json", dir / "pipeline.json");
    EXPECT_FALSE(read_pipeline_state(dir.path()));
}

TEST(PipelineStateFile, MissingFolderIsNotCreated) {
    TempDir dir;
    // The write reports NotFound and leaves the path absent.
    EXPECT_EQ(write_pipeline_state(dir / "gone", failed_state()).error(), base::app_error_from_io(base::IoErrorKind::NotFound));
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

}  // namespace
}  // namespace quorvale::storage
