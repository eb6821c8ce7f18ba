/*
 * Checks the tray tooltip: a first line about recording and an optional second line about the
 * pipeline. The two lines are tested apart, then joined by a newline. What the second line shows
 * depends on the memory passed in: statuses go through remember_pipeline_status, which holds on to
 * a failure until the same recording reports again.
 */
#include "app/tray_tooltip.hpp"

#include <gtest/gtest.h>

namespace quorvale::app {
namespace {

using records::PipelineStage;
using records::RecordingType;

records::PipelineStatus status(std::string project, std::string folder, PipelineStage stage,
                               std::optional<std::string> output = std::nullopt) {
    records::PipelineStatus made;
    made.project = std::move(project);
    made.folder = std::move(folder);
    made.stage = stage;
    made.output = std::move(output);
    return made;
}

TEST(TrayTooltip, FirstLineSaysWhatIsOrWouldBeRecorded) {
    records::Settings settings;
    records::RecordingStatus idle;
    records::RecordingStatus named;
    named.recording = true;
    named.project = "Work";
    records::RecordingStatus unnamed;
    unnamed.recording = true;
    // The type is in lower case here, unlike "Meeting" in the menu, and an ampersand stays single.
    // A recording without a project name borrows the last project, so the third case says Inbox.
    EXPECT_EQ(tray_status_line(idle, settings), "Quorvale \u2014 next: Inbox \u00b7 meeting");
    EXPECT_EQ(tray_status_line(named, settings), "Quorvale \u2014 recording Work");
    EXPECT_EQ(tray_status_line(unnamed, settings), "Quorvale \u2014 recording Inbox");
    settings.lastProject = "R&D";
    settings.lastType = RecordingType::brainstorm;
    EXPECT_EQ(tray_status_line(idle, settings), "Quorvale \u2014 next: R&D \u00b7 brainstorm");
    settings.lastType = RecordingType::prompt;
    EXPECT_EQ(tray_status_line(idle, settings), "Quorvale \u2014 next: R&D \u00b7 prompt");
}

TEST(TrayTooltip, SecondLineFollowsTheLatestStage) {
    // Without an output name the lines fall back to the word "output". A failure names neither
    // project nor folder, only what to do next.
    const std::pair<records::PipelineStatus, std::string> cases[] = {
        {status("Work", "20250305-0907", PipelineStage::transcribing),
         "Transcribing Work / 20250305-0907\u2026"},
        {status("Work", "20250305-0907", PipelineStage::transforming, "summary.md"),
         "Writing summary.md for Work / 20250305-0907\u2026"},
        {status("Work", "20250305-0907", PipelineStage::transforming),
         "Writing output for Work / 20250305-0907\u2026"},
        {status("Work", "20250305-0907", PipelineStage::done, "prompt.md"), "Done: prompt.md"},
        {status("Work", "20250305-0907", PipelineStage::done), "Done: output"},
        {status("Work", "20250305-0907", PipelineStage::failed), "Failed: open the window to retry"},
    };
    for (const auto& [last, line] : cases) {
        PipelineMemory memory;
        // Set directly, so that the rule about kept failures plays no part in the wording.
        memory.last = last;
        EXPECT_EQ(tray_pipeline_line(memory), line);
    }
    EXPECT_EQ(tray_pipeline_line(PipelineMemory{}), std::nullopt);
}

TEST(TrayTooltip, FailureLineStaysUntilThatRecordingsNextStatus) {
    records::Settings settings;
    records::RecordingStatus idle;
    PipelineMemory memory;
    // A recording is known by project and folder together. "Work / b" and "Other / a" below each
    // share one half with the failed "Work / a", and neither may clear it.
    remember_pipeline_status(memory, status("Work", "a", PipelineStage::failed));
    const std::string failed = "Quorvale \u2014 next: Inbox \u00b7 meeting\nFailed: open the window to retry";
    EXPECT_EQ(tray_tooltip(idle, settings, memory), failed);

    // Other recordings come and go; the failure line stays.
    remember_pipeline_status(memory, status("Work", "b", PipelineStage::transcribing));
    EXPECT_EQ(tray_tooltip(idle, settings, memory), failed);
    remember_pipeline_status(memory, status("Other", "a", PipelineStage::done, "summary.md"));
    EXPECT_EQ(tray_tooltip(idle, settings, memory), failed);

    // The retry of the same recording replaces it.
    remember_pipeline_status(memory, status("Work", "a", PipelineStage::transcribing));
    EXPECT_EQ(tray_tooltip(idle, settings, memory),
              "Quorvale \u2014 next: Inbox \u00b7 meeting\nTranscribing Work / a\u2026");
    // With nothing remembered there is no trailing newline either.
    EXPECT_EQ(tray_tooltip(idle, settings, PipelineMemory{}), "Quorvale \u2014 next: Inbox \u00b7 meeting");
}

}  // namespace
}  // namespace quorvale::app
