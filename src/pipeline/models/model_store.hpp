#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "records/records.hpp"

namespace quorvale::pipeline {

// One downloadable model file.
struct ModelFile {
    std::string url;
    std::string sha256;  // 64 lower-case hexadecimal characters
    std::string name;    // the file name in the store's folder
    std::uint64_t size = 0;

    friend bool operator==(const ModelFile&, const ModelFile&) = default;
};

// The model files of one feature and the folder they live in; shared by the download and status operations.
// Threading: any thread. The folder and files never change; `busy` is claimed by compare-and-swap by the one
// download that may run at a time, which alone stores `received`; status readers only load both.
struct ModelStore {
    ModelStore(std::filesystem::path dir, std::vector<ModelFile> files)
        : dir(std::move(dir)), files(std::move(files)) {}

    const std::filesystem::path dir;
    const std::vector<ModelFile> files;  // never empty; the first is the main model
    // Bytes in place or downloaded so far by the running download.
    std::atomic<std::uint64_t> received{0};
    // A download of this store is running.
    std::atomic<bool> busy{false};

    std::uint64_t total_size() const;
    std::filesystem::path file_path(std::size_t index) const { return dir / files.at(index).name; }
};

// The entry exists (a link is not followed), is neither a folder nor a link, and has the expected size.
// The digest is not checked.
bool model_file_ready(const std::filesystem::path& dir, const ModelFile& file);
bool model_store_ready(const ModelStore& store);

// Where a file downloads before it is verified: ".{name}.part" beside it.
std::filesystem::path model_part_path(const std::filesystem::path& dir, const ModelFile& file);

// Removes model files and part files of other versions from the store's folder; folders and links stay.
void remove_stale_models(const ModelStore& store);

// Why the store cannot be downloaded in this build: the first file that is not ready has no published
// digest. The sentence names the folder where the user may place the files instead.
std::optional<std::string> model_unavailable_reason(const ModelStore& store);

// `available` is also false while a file that is not ready cannot be downloaded; the download then answers
// the reason.
records::WhisperStatus model_status(const ModelStore& store, bool available);

// "model_download_failed" ("disk full") for a full disk, else the "io_error" of the failure.
base::AppError download_io_error(const std::error_code& error);
base::AppError download_io_error(const base::AppError& error);

}  // namespace quorvale::pipeline
