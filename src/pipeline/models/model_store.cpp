/*
 * Answers what state a store's files are in, and clears out files the store no longer lists.
 * Readiness is judged from the folder on each call, by name, kind and size, while a running
 * download is seen through the store's two atomics. The download uses the same checks to skip
 * finished files and to refuse a store it could not verify.
 */
#include "pipeline/models/model_store.hpp"

#include <fmt/format.h>

#include "base/io_error_kind.hpp"
#include "base/model_download_reason.hpp"
#include "storage/file_access.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {
namespace {

// Compares final names only, so a listed file's own part file does not count as belonging to the
// store.
bool is_store_file(const ModelStore& store, const std::string& name) {
    for (const ModelFile& file : store.files) {
        if (file.name == name) {
            return true;
        }
    }
    return false;
}

bool is_stale_name(const std::string& name) {
    if (name.starts_with("ggml-") && name.ends_with(".bin")) {
        return true;
    }
    return name.ends_with(".gguf") || (name.starts_with(".") && name.ends_with(".part"));
}

}  // namespace

// The fallback whisper list gives 874,188,075 + 885,098 = 875,073,173 bytes, the figure that
// progress is measured against.
std::uint64_t ModelStore::total_size() const {
    std::uint64_t total = 0;
    for (const ModelFile& file : files) {
        total += file.size;
    }
    return total;
}

bool model_file_ready(const std::filesystem::path& dir, const ModelFile& file) {
    const auto facts = storage::entry_facts(dir / file.name);
    if (!facts) {
        return false;
    }
    // Only the size is compared, so a file of the right length with other content counts as ready;
    // hashing is left to the download.
    return !facts->is_real_folder() && !facts->is_link() && facts->size == file.size;
}

bool model_store_ready(const ModelStore& store) {
    for (const ModelFile& file : store.files) {
        if (!model_file_ready(store.dir, file)) {
            return false;
        }
    }
    return true;
}

std::filesystem::path model_part_path(const std::filesystem::path& dir, const ModelFile& file) {
    return dir / ("." + file.name + ".part");
}

// Part files of listed models go too, so this must run only once every file is in place, as
// download_model does. Earlier, it would discard a part that the next attempt could continue.
void remove_stale_models(const ModelStore& store) {
    std::error_code error;
    std::filesystem::directory_iterator entries(store.dir, error);
    // Both the opening and each increment report through error, so a folder that can't be read
    // ends the loop instead of throwing.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = text::utf8_lossy(entry.path().filename().native());
        if (name.size() <= 4 || is_store_file(store, name) || !is_stale_name(name)) {
            continue;
        }
        const auto facts = storage::entry_facts(entry.path());
        if (!facts || facts->is_real_folder() || facts->is_link()) {
            continue;
        }
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);  // a file that will not go is left for next time
    }
}

std::optional<std::string> model_unavailable_reason(const ModelStore& store) {
    for (const ModelFile& file : store.files) {
        // A file already in place with the right size needs no digest, so one put there by hand
        // lifts the refusal.
        if (file.sha256.empty() && !model_file_ready(store.dir, file)) {
            return fmt::format(
                "This build has no published digest for {}, so it can't be downloaded. Place the file in {} "
                "to use it",
                file.name, store.dir.string());
        }
    }
    return std::nullopt;
}

records::WhisperStatus model_status(const ModelStore& store, bool available) {
    records::WhisperStatus status;
    status.available = available;
    if (available && model_unavailable_reason(store)) {
        status.available = false;
    }
    status.size = store.total_size();
    // The busy flag is tested first, so a running download reports its byte count even when the
    // files on disk would already pass as ready.
    if (store.busy.load()) {
        status.state = records::ModelState::downloading;
        status.received = store.received.load();
    } else if (model_store_ready(store)) {
        status.state = records::ModelState::ready;
        status.received = status.size;
    } else {
        status.state = records::ModelState::missing;
        status.received = 0;
    }
    return status;
}

base::AppError download_io_error(const std::error_code& error) {
    return download_io_error(base::app_error_from_io(error));
}

base::AppError download_io_error(const base::AppError& error) {
    // Only a full disk becomes a download failure; other errors pass through unchanged. The
    // overload above converts its code and ends here too.
    if (error.io_kind() == base::IoErrorKind::StorageFull) {
        return base::model_download_failed(base::ModelDownloadReason::DiskFull);
    }
    return error;
}

}  // namespace quorvale::pipeline
