/*
 * Checks how the list of model files is read from JSON and turned into the whisper and writer
 * stores. read_model_manifest returns an error for text it refuses, while load_model_manifest
 * reads a file and falls back to the built-in list. The cases start from one valid manifest and
 * change a single thing, so a refusal can be traced to that change. The last test reads the
 * manifest the build ships and holds it against the built-in list.
 */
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

// Has the form a published digest must have: 64 lower-case hexadecimal digits, not all zero.
const std::string digest_a(64, 'a');

// Parses a new document on each call, so a test can alter its copy without touching the next case.
// One file has a digest, one has null and one has no sha256 key at all. The first address has a
// port and the second a query, both of which are allowed.
nlohmann::json valid_manifest() {
    return nlohmann::json::parse(R"({
        "whisper": [{"name": "ggml-main.bin", "url": "https://models.test:8443/files/ggml-main.bin",
                     "size": 300, "sha256": ")" +
                                 digest_a + R"("},
                    {"name": "ggml-vad.bin", "url": "https://vad.test/resolve/main/ggml-vad.bin?download=true",
                     "size": 20, "sha256": null}],
        "writer": [{"name": "writer.gguf", "url": "https://writer.test/w", "size": 7}]
    })");
}

TEST(ModelManifest, ReadsEachStoresFilesInOrderWithTheirOwnAddresses) {
    auto read = read_model_manifest(valid_manifest().dump());
    ASSERT_TRUE(read) << read.error().text_form();
    // The initialisers follow the field order address, digest, name, size. A null digest and an
    // absent one both become an empty string, which marks a file that can't be verified.
    EXPECT_EQ(read->whisper,
              (std::vector<ModelFile>{
                  {"https://models.test:8443/files/ggml-main.bin", digest_a, "ggml-main.bin", 300},
                  {"https://vad.test/resolve/main/ggml-vad.bin?download=true", "", "ggml-vad.bin", 20}}));
    EXPECT_EQ(read->writer, (std::vector<ModelFile>{{"https://writer.test/w", "", "writer.gguf", 7}}));

    // The stores take the file lists over unchanged. The writer's folder lies inside the whisper
    // folder, so work on the whisper folder has to leave that subfolder alone.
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
        {"plain http address", [](nlohmann::json& m) { m["writer"][0]["url"] = "http://writer.test/w"; }},
        {"upper-case scheme", [](nlohmann::json& m) { m["writer"][0]["url"] = "HTTPS://writer.test/w"; }},
        {"address with credentials", [](nlohmann::json& m) { m["writer"][0]["url"] = "https://u:p@w.test/w"; }},
        {"address with a fragment", [](nlohmann::json& m) { m["writer"][0]["url"] = "https://w.test/w#x"; }},
        {"address without a host", [](nlohmann::json& m) { m["writer"][0]["url"] = "https:///w"; }},
        {"address as a number", [](nlohmann::json& m) { m["writer"][0]["url"] = 443; }},
        {"no address", [](nlohmann::json& m) { m["whisper"][1].erase("url"); }},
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
        // Names the case in the output of a failed check, as all cases share the lines below.
        SCOPED_TRACE(each.name);
        nlohmann::json manifest = valid_manifest();
        each.change(manifest);
        auto read = read_model_manifest(manifest.dump());
        // Has to be an ASSERT: the checks below call error(), which must not be called on a result
        // that holds a value.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code(), "io_error");
        EXPECT_TRUE(read.error().message().starts_with("the models manifest is not valid: "))
            << read.error().message();
    }
    // Text that breaks off, and valid JSON whose top level is an array and not an object. Both
    // must come back as errors, not as exceptions.
    EXPECT_FALSE(read_model_manifest("{\"site\":"));
    EXPECT_FALSE(read_model_manifest("[]"));
}

TEST(ModelManifest, AMissingOrRefusedFileGivesTheBuiltInListWithoutAddressesOrDigests) {
    testing::TempDir dir;
    const ModelManifest fallback = fallback_model_manifest();
    ASSERT_EQ(fallback.whisper.size(), 2U);
    EXPECT_EQ(fallback.whisper[0].name, "ggml-large-v3-turbo-q8_0.bin");
    EXPECT_EQ(fallback.whisper[1].size, 885'098U);
    ASSERT_EQ(fallback.writer.size(), 1U);
    EXPECT_EQ(fallback.writer[0].name, "Qwen3.5-2B-Q4_K_M.gguf");
    // Loops over pointers, because a braced list of the vectors themselves would copy them.
    for (const auto* store : {&fallback.whisper, &fallback.writer}) {
        for (const ModelFile& file : *store) {
            EXPECT_TRUE(file.sha256.empty()) << file.name;
            EXPECT_TRUE(file.url.empty()) << file.name;
        }
    }
    // The built-in list is enough to recognise files placed by hand, but without addresses and
    // digests the store can't be downloaded, and a reason is given for that.
    EXPECT_TRUE(model_unavailable_reason(*make_writer_model_store(dir.path(), fallback)));
    // A missing file and an unreadable one end the same way: the caller gets a usable list and no
    // error.
    EXPECT_EQ(load_model_manifest(dir / "absent.json"), fallback);
    testing::write_file(dir / "broken.json", "{");
    EXPECT_EQ(load_model_manifest(dir / "broken.json"), fallback);
    testing::write_file(dir / "models.json", valid_manifest().dump());
    EXPECT_EQ(load_model_manifest(dir / "models.json"), *read_model_manifest(valid_manifest().dump()));
}

TEST(ModelManifest, TheShippedManifestMakesBothStoresDownloadable) {
    // The build copies resources/models.json beside the program.
    const fs::path shipped = fs::path(QUORVALE_BUILD_DIR) / "models.json";
    std::ifstream in(shipped);
    ASSERT_TRUE(in) << shipped;
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = read_model_manifest(text);
    ASSERT_TRUE(read) << read.error().text_form();
    const auto fallback = fallback_model_manifest();
    // Leaves out addresses and digests, which the built-in list doesn't have, and keeps the order,
    // so a reordered manifest fails too.
    const auto names_and_sizes = [](const std::vector<ModelFile>& files) {
        std::vector<std::pair<std::string, std::uint64_t>> listed;
        for (const ModelFile& file : files) {
            listed.emplace_back(file.name, file.size);
        }
        return listed;
    };
    // Names and sizes are held in two places, the shipped manifest and the built-in list. A change
    // of model must be made in both or this fails.
    EXPECT_EQ(names_and_sizes(read->whisper), names_and_sizes(fallback.whisper));
    EXPECT_EQ(names_and_sizes(read->writer), names_and_sizes(fallback.writer));
    testing::TempDir dir;
    EXPECT_FALSE(model_unavailable_reason(*make_whisper_model_store(dir.path(), *read)));
    EXPECT_FALSE(model_unavailable_reason(*make_writer_model_store(dir.path(), *read)));
    for (const auto* store : {&read->whisper, &read->writer}) {
        for (const ModelFile& file : *store) {
            // Each file's own published address, whose last part is the file's name.
            EXPECT_TRUE(file.url.ends_with("/" + file.name)) << file.url;
        }
    }
}

}  // namespace
}  // namespace quorvale::pipeline
