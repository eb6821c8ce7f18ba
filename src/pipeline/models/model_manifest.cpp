/*
 * Turns the JSON manifest into the file lists from which the model stores are built. Loading caps
 * the file's size, parses it and checks each entry of both stores; the first entry that fails
 * refuses the whole text, so no half-read manifest gets out. load_model_manifest answers a failure
 * with the built-in lists, so its caller always has two stores to work with.
 */
#include "pipeline/models/model_manifest.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/failure.hpp"
#include "json/parse.hpp"
#include "pipeline/models/download_address.hpp"
#include "storage/file_access.hpp"

namespace quorvale::pipeline {
namespace {

constexpr std::size_t max_manifest_bytes = 1 << 20;

base::AppError refused(std::string reason) {
    return base::io_error(fmt::format("the models manifest is not valid: {}", reason));
}

bool is_digest(const std::string& text) {
    // Upper-case digits are refused because the download compares digests as text, where case
    // counts.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos &&
           text.find_first_not_of('0') != std::string::npos;
}

// A plain name inside the store's folder: no folder part, no hidden or part-file name, nothing odd.
bool is_plain_name(const std::string& name) {
    // Barring a leading dot shuts out "." and ".." as well as names shaped like model_part_path's
    // ".{name}.part".
    if (name.empty() || name.size() > 255 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, the bytes of non-ASCII letters are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') {
            return false;
        }
    }
    return true;
}

base::Result<std::vector<ModelFile>> read_store(const nlohmann::json& manifest, const char* key) {
    const auto found = manifest.find(key);
    // An empty list is refused because download_model returns the path of the store's first file.
    if (found == manifest.end() || !found->is_array() || found->empty()) {
        return base::fail(refused(fmt::format("\"{}\" lists no files", key)));
    }
    std::vector<ModelFile> files;
    std::set<std::string> names;
    for (const nlohmann::json& entry : *found) {
        if (!entry.is_object()) {
            return base::fail(refused(fmt::format("an entry of \"{}\" is not an object", key)));
        }
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string() || !is_plain_name(name->get<std::string>())) {
            return base::fail(refused(fmt::format("a file of \"{}\" has no valid name", key)));
        }
        ModelFile file;
        file.name = name->get<std::string>();
        // Two entries with one name would share a part file and a final path. The set covers one
        // store only, so both stores may use the same name in their separate folders.
        if (!names.insert(file.name).second) {
            return base::fail(refused(fmt::format("{} is listed twice", file.name)));
        }
        const auto size = entry.find("size");
        // The type test comes before the conversion: -5, 1.5 and "12" in quotes are all refused
        // here.
        if (size == entry.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
            return base::fail(refused(fmt::format("{} has no valid size", file.name)));
        }
        file.size = size->get<std::uint64_t>();
        // A missing digest and a null one both leave sha256 empty, which model_unavailable_reason
        // takes as not downloadable.
        if (const auto digest = entry.find("sha256"); digest != entry.end() && !digest->is_null()) {
            if (!digest->is_string() || !is_digest(digest->get<std::string>())) {
                return base::fail(refused(fmt::format("{} has a digest that is not valid", file.name)));
            }
            file.sha256 = digest->get<std::string>();
        }
        const auto url = entry.find("url");
        if (url == entry.end() || !url->is_string() || !is_download_address(url->get<std::string>())) {
            return base::fail(refused(fmt::format("{} has no https address", file.name)));
        }
        file.url = url->get<std::string>();
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

base::Result<ModelManifest> read_model_manifest(std::string_view text) {
    if (text.size() > max_manifest_bytes) {
        return base::fail(refused("it is too large"));
    }
    const nlohmann::json manifest = json::parse(text);
    if (manifest.is_discarded() || !manifest.is_object()) {
        return base::fail(refused("it is not a JSON object"));
    }
    ModelManifest read;
    auto whisper = TRY(read_store(manifest, "whisper"));
    auto writer = TRY(read_store(manifest, "writer"));
    read.whisper = std::move(whisper);
    read.writer = std::move(writer);
    return read;
}

ModelManifest fallback_model_manifest() {
    ModelManifest manifest;
    // The values are positional (url, sha256, name, size). The first three are all strings, so
    // reordering ModelFile's fields would still compile and mix them up.
    const auto listed = [](std::string name, std::uint64_t size) { return ModelFile{"", "", name, size}; };
    manifest.whisper = {listed("ggml-large-v3-turbo-q8_0.bin", 874'188'075),
                        listed("ggml-silero-v5.1.2.bin", 885'098)};
    manifest.writer = {listed("Qwen3.5-2B-Q4_K_M.gguf", 1'280'835'840)};
    return manifest;
}

ModelManifest load_model_manifest(const std::filesystem::path& file) {
    auto text = storage::read_file_capped(file, max_manifest_bytes);
    // An unreadable file and a refused text end alike, and the caller gets no error for either.
    if (!text) {
        return fallback_model_manifest();
    }
    auto read = read_model_manifest(*text);
    return read ? std::move(*read) : fallback_model_manifest();
}

}  // namespace quorvale::pipeline
