/*
 * Checks the in-process whisper.cpp binding behind WhisperApi: its language ids line up with the
 * storage table, absent files give null handles, and a real model yields states. The fixture skips
 * each test when the build has no such API, and the model test also skips when its environment
 * variable is unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "pipeline/whisper/whisper_api.hpp"
#include "storage/languages.hpp"

namespace quorvale::pipeline {
namespace {

// These run only in a build that links whisper.cpp; QUORVALE_TEST_WHISPER_MODEL names a model to load.
class WhisperCpp : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = system_whisper_api();
        if (!api_) {
            GTEST_SKIP() << "this build has no whisper.cpp";
        }
    }
    std::shared_ptr<WhisperApi> api_;
};

TEST_F(WhisperCpp, LanguageIdsFollowTheLanguageTable) {
    // Ids count from 0, so the highest id is one less than the table's size.
    ASSERT_EQ(api_->lang_max_id() + 1, static_cast<int>(storage::LANGUAGES.size()));
    for (std::size_t id = 0; id < storage::LANGUAGES.size(); ++id) {
        EXPECT_EQ(api_->lang_str(static_cast<int>(id)), std::string(storage::LANGUAGES[id].code)) << id;
    }
}

TEST_F(WhisperCpp, AMissingModelLoadsNothing) {
    EXPECT_EQ(api_->init_from_file_no_state("/nonexistent/ggml-none.bin", {}), nullptr);
    EXPECT_EQ(api_->vad_init_from_file("/nonexistent/ggml-silero.bin", {}), nullptr);
}

TEST_F(WhisperCpp, AModelGivesStates) {
    const char* model = std::getenv("QUORVALE_TEST_WHISPER_MODEL");
    if (model == nullptr) {
        GTEST_SKIP() << "QUORVALE_TEST_WHISPER_MODEL is not set";
    }
    auto context = api_->init_from_file_no_state(model, {});
    ASSERT_NE(context, nullptr);
    auto first = context->init_state();
    auto second = context->init_state();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    context.reset();  // states keep what they need of the context
    // Nothing has been transcribed yet, so a live state reports no segments.
    EXPECT_EQ(first->segment_count(), 0);
}

}  // namespace
}  // namespace quorvale::pipeline
