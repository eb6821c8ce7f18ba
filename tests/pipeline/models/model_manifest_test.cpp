#include "pipeline/models/model_manifest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "pipeline/models/model_catalog.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::pipeline {
namespace {

namespace fs = std::filesystem;

const std::string digest_a(64, 'a');

nlohmann::json valid_manifest() {
    return nlohmann::json::parse(R"({
        "site": "https://models.test:8443/files/models",
        "whisper": [{"name": "ggml-main.bin", "size": 300, "sha256": ")" +
                                 digest_a + R"("},
                    {"name": "ggml-vad.bin", "size": 20, "sha256": null}],
        "writer": [{"name": "writer.gguf", "size": 7}]
    })");
}

TEST(ModelManifest, ReadsTheSiteAndEachStoresFilesInOrder) {
    auto read = read_model_manifest(valid_manifest().dump());
    ASSERT_TRUE(read) << read.error().text_form();
    EXPECT_EQ(read->site, "https://models.test:8443/files/models");
    EXPECT_EQ(read->whisper,
              (std::vector<ModelFile>{
                  {"https://models.test:8443/files/models/ggml-main.bin", digest_a, "ggml-main.bin", 300},
                  {"https://models.test:8443/files/models/ggml-vad.bin", "", "ggml-vad.bin", 20}}));
    EXPECT_EQ(read->writer, (std::vector<ModelFile>{{"https://models.test:8443/files/models/writer.gguf", "",
                                                     "writer.gguf", 7}}));

    const auto whisper = make_whisper_model_store("/data/app", *read);
    EXPECT_EQ(whisper->dir, fs::path("/data/app/models"));
    EXPECT_EQ(whisper->files, read->whisper);
    const auto writer = make_writer_model_store("/data/app", *read);
    EXPECT_EQ(writer->dir, fs::path("/data/app/models/writer"));
    EXPECT_EQ(writer->files, read->writer);
}

TEST(ModelManifest, RefusesAManifestThatCouldMisleadADownload) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    const Case cases[] = {
        {"plain http site", [](nlohmann::json& m) { m["site"] = "http://models.test/models"; }},
        {"upper-case scheme", [](nlohmann::json& m) { m["site"] = "HTTPS://models.test/models"; }},
        {"site with a trailing slash", [](nlohmann::json& m) { m["site"] = "https://models.test/models/"; }},
        {"site with credentials", [](nlohmann::json& m) { m["site"] = "https://u:p@models.test/models"; }},
        {"site with a query", [](nlohmann::json& m) { m["site"] = "https://models.test/models?x=1"; }},
        {"no site", [](nlohmann::json& m) { m.erase("site"); }},
        {"empty store", [](nlohmann::json& m) { m["writer"] = nlohmann::json::array(); }},
        {"missing store", [](nlohmann::json& m) { m.erase("whisper"); }},
        {"name with a folder", [](nlohmann::json& m) { m["writer"][0]["name"] = "../writer.gguf"; }},
        {"hidden name", [](nlohmann::json& m) { m["writer"][0]["name"] = ".writer.gguf.part"; }},
        {"name with a control character", [](nlohmann::json& m) { m["writer"][0]["name"] = "a\nb.gguf"; }},
        {"name twice", [](nlohmann::json& m) { m["whisper"][1]["name"] = "ggml-main.bin"; }},
        {"zero size", [](nlohmann::json& m) { m["writer"][0]["size"] = 0; }},
        {"negative size", [](nlohmann::json& m) { m["writer"][0]["size"] = -7; }},
        {"fractional size", [](nlohmann::json& m) { m["writer"][0]["size"] = 7.5; }},
        {"upper-case digest", [](nlohmann::json& m) { m["writer"][0]["sha256"] = std::string(64, 'A'); }},
        {"short digest", [](nlohmann::json& m) { m["writer"][0]["sha256"] = std::string(63, 'a'); }},
        {"all-zero digest", [](nlohmann::json& m) { m["writer"][0]["sha256"] = std::string(64, '0'); }},
        {"digest as a number", [](nlohmann::json& m) { m["writer"][0]["sha256"] = 12; }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        nlohmann::json manifest = valid_manifest();
        each.change(manifest);
        auto read = read_model_manifest(manifest.dump());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code(), "io_error");
        EXPECT_TRUE(read.error().message().starts_with("the models manifest is not valid: "))
            << read.error().message();
    }
    EXPECT_FALSE(read_model_manifest("{\"site\":"));
    EXPECT_FALSE(read_model_manifest("[]"));
}

TEST(ModelManifest, AMissingOrRefusedFileGivesTheBuiltInListWithoutDigests) {
    testing::TempDir dir;
    const ModelManifest fallback = fallback_model_manifest();
    EXPECT_EQ(fallback.site, "https://downloads.quorvale.app/models");
    ASSERT_EQ(fallback.whisper.size(), 2U);
    EXPECT_EQ(fallback.whisper[0].name, "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_EQ(fallback.whisper[1].size, 885'098U);
    ASSERT_EQ(fallback.writer.size(), 1U);
    EXPECT_EQ(fallback.writer[0].url, "https://downloads.quorvale.app/models/Qwen3.5-2B-Q4_K_M.gguf");
    for (const auto* store : {&fallback.whisper, &fallback.writer}) {
        for (const ModelFile& file : *store) {
            EXPECT_TRUE(file.sha256.empty()) << file.name;
        }
    }
    EXPECT_EQ(load_model_manifest(dir / "absent.json"), fallback);
    testing::write_file(dir / "broken.json", "{");
    EXPECT_EQ(load_model_manifest(dir / "broken.json"), fallback);
    testing::write_file(dir / "models.json", valid_manifest().dump());
    EXPECT_EQ(load_model_manifest(dir / "models.json"), *read_model_manifest(valid_manifest().dump()));
}

TEST(ModelManifest, TheShippedManifestReadsAndPublishesNoDigestItCannotBackUp) {
    // The build copies resources/models.json beside the program.
    const fs::path shipped = fs::path(QUORVALE_BUILD_DIR) / "models.json";
    std::ifstream in(shipped);
    ASSERT_TRUE(in) << shipped;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = read_model_manifest(text);
    ASSERT_TRUE(read) << read.error().text_form();
    EXPECT_EQ(read->whisper.front().name, "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_EQ(read->writer.front().name, "Qwen3.5-2B-Q4_K_M.gguf");
}

}  // namespace
}  // namespace quorvale::pipeline
