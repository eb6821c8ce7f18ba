/*
 * Checks two plain functions on pipeline statuses, with no core, shell or file involved. One folds
 * statuses, in the order they arrive, into a memory of the last status and the last failure; the
 * other turns a status into a notification's title and body, or into nothing while the work goes
 * on.
 */
#include "app/pipeline_memory.hpp"

#include <gtest/gtest.h>

namespace quorvale::app {
namespace {

using records::PipelineStage;

records::PipelineStatus status(std::string folder, PipelineStage stage,
                               std::optional<std::string> message = {}) {
    records::PipelineStatus s;
    s.project = "Work";
    s.folder = std::move(folder);
    s.stage = stage;
    s.errorMessage = std::move(message);
    return s;
}

TEST(PipelineMemory, AFailureStaysUntilTheSameRecordingMovesOn) {
    PipelineMemory memory;
    remember_pipeline_status(memory, status("A", PipelineStage::failed));
    remember_pipeline_status(memory, status("B", PipelineStage::done));
    ASSERT_TRUE(memory.failed.has_value());
    EXPECT_EQ(memory.failed->folder, "A");
    EXPECT_EQ(memory.last->folder, "B");

    // The failure is forgotten as soon as its own recording starts again, not when the new run
    // ends; B's status above left it in place.
    remember_pipeline_status(memory, status("A", PipelineStage::transcribing));
    EXPECT_FALSE(memory.failed.has_value());
    EXPECT_EQ(memory.last->stage, PipelineStage::transcribing);

    remember_pipeline_status(memory, status("A", PipelineStage::failed));
    // There is room for one failure: C's replaces A's although A has not moved on.
    remember_pipeline_status(memory, status("C", PipelineStage::failed));
    EXPECT_EQ(memory.failed->folder, "C");
}

TEST(PipelineNotification, TitleAndBodyByStageKindAndTitle) {
    using records::RecordingType;
    struct Row {
        records::PipelineStatus status;
        std::optional<RecordingType> kind;
        std::optional<std::string> title;
        std::optional<NotificationText> text;
    };
    const Row rows[] = {
        {status("F", PipelineStage::transcribing), RecordingType::meeting, "T", std::nullopt},
        {status("F", PipelineStage::transforming), RecordingType::meeting, "T", std::nullopt},
        {status("F", PipelineStage::done), RecordingType::prompt, " Plan \n",
         NotificationText{"Prompt ready", "Plan"}},
        {status("F", PipelineStage::done), std::nullopt, std::nullopt,
         NotificationText{"Summary ready", "Work \u00b7 F"}},
        {status("F", PipelineStage::done), RecordingType::brainstorm, "  ",
         NotificationText{"Summary ready", "Work \u00b7 F"}},
        {status("F", PipelineStage::failed, " Key missing "), std::nullopt, std::nullopt,
         NotificationText{"Processing failed", "Key missing"}},
        {status("F", PipelineStage::failed, "   "), std::nullopt, std::nullopt,
         NotificationText{"Processing failed", "Work \u00b7 F: open Quorvale to retry"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pipeline_notification_text(row.status, row.kind, row.title), row.text);
    }
}

}  // namespace
}  // namespace quorvale::app
