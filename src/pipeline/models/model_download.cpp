#include "pipeline/models/model_download.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "pipeline/models/sha256.hpp"
#include "storage/file_access.hpp"
#include "storage/pending_file.hpp"

namespace quorvale::pipeline {
namespace {

using Kind = base::AppError::Kind;
using namespace std::chrono_literals;

constexpr std::size_t piece_bytes = 65'536;
constexpr auto progress_interval = 250ms;

base::AppError download_failed(std::string reason) {
    return base::AppError(Kind::ModelDownload, std::move(reason));
}

base::AppError transport_failure(const net::TransportError& error) {
    if (error.kind == net::TransportError::Kind::Proxy) {
        return download_failed(error.text);
    }
    return download_failed("network error");  // the client's own text is not shown
}

// Clears the busy flag however the download ends.
class BusyGuard {
public:
    explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {}
    ~BusyGuard() { busy_.store(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    std::atomic<bool>& busy_;
};

records::WhisperDownloadEvent progress_event(records::DownloadState state, std::uint64_t received,
                                             std::uint64_t total) {
    records::WhisperDownloadEvent event;
    event.state = state;
    event.received = received;
    event.total = total;
    return event;
}

base::Status refuse_links(const ModelStore& store) {
    if (storage::is_link(store.dir)) {
        return base::fail(base::io_refused(base::IoRefusal::Symlink));
    }
    for (std::size_t index = 0; index < store.files.size(); ++index) {
        if (storage::is_link(store.file_path(index))) {
            return base::fail(base::io_refused(base::IoRefusal::Symlink));
        }
    }
    return {};
}

struct Progress {
    ModelStore& store;
    const DownloadProgressSink& sink;
    const DownloadClock& clock;
    std::uint64_t total = 0;
    std::chrono::steady_clock::time_point last_time{};
    std::uint64_t last_percent = 0;

    void send(const records::WhisperDownloadEvent& event) const {
        if (sink) {
            sink(event);
        }
    }

    void start(std::uint64_t done) {
        send(progress_event(records::DownloadState::downloading, done, total));
        last_time = clock();
        last_percent = 0;
    }

    void advance(std::uint64_t received) {
        store.received.store(received);
        const std::uint64_t percent = received * 100 / std::max<std::uint64_t>(total, 1);
        const auto now = clock();
        if (percent > last_percent || now - last_time >= progress_interval) {
            send(progress_event(records::DownloadState::downloading, received, total));
            last_time = now;
            last_percent = percent;
        }
    }
};

base::Status download_file(const ModelStore& store, const ModelFile& file, net::HttpClient& client,
                           Progress& progress, std::uint64_t done) {
    // The part file is removed however the download ends, unless it was renamed into place.
    auto folder = storage::open_folder(store.dir, false);
    if (!folder) {
        return std::unexpected(download_io_error(folder.error()));
    }
    auto part = storage::PendingFile::start(std::move(*folder),
                                            model_part_path(store.dir, file).filename().native(), 0644);
    if (!part) {
        return std::unexpected(download_io_error(part.error()));
    }
    auto stream = client.get(file.url);
    if (!stream) {
        return std::unexpected(transport_failure(stream.error()));
    }
    if (stream->status != 200) {
        return std::unexpected(download_failed(fmt::format("HTTP {}", stream->status)));
    }
    if (stream->content_length && *stream->content_length != file.size) {
        return std::unexpected(download_failed("unexpected size"));
    }
    if (!stream->body) {
        return std::unexpected(download_failed("network error"));
    }

    Sha256 digest;
    progress.start(done);
    std::array<char, piece_bytes> buffer{};
    std::uint64_t written = 0;
    while (true) {
        auto got = stream->body->read(buffer);
        if (!got) {
            return std::unexpected(download_failed("network error"));
        }
        if (*got == 0) {
            break;
        }
        if (written + *got > file.size) {
            return std::unexpected(download_failed("larger than expected"));
        }
        written += *got;
        digest.update(std::span<const char>(buffer.data(), *got));
        if (auto step = part->write(std::string_view(buffer.data(), *got)); !step) {
            return std::unexpected(download_io_error(step.error()));
        }
        progress.advance(done + written);
    }
    stream->body.reset();  // ends the exchange before the file is checked
    if (written != file.size) {
        return std::unexpected(download_failed("incomplete"));
    }
    if (auto step = part->finish(); !step) {
        return std::unexpected(download_io_error(step.error()));
    }
    if (digest.finish_hex() != file.sha256) {
        return base::fail(Kind::ModelChecksumMismatch);
    }
    if (auto step = part->replace(file.name); !step) {
        return std::unexpected(download_io_error(step.error()));
    }
    return {};
}

}  // namespace

base::Result<std::filesystem::path> download_model(ModelStore& store, net::HttpClient& client,
                                                   const DownloadProgressSink& sink) {
    return download_model(store, client, sink, [] { return std::chrono::steady_clock::now(); });
}

base::Result<std::filesystem::path> download_model(ModelStore& store, net::HttpClient& client,
                                                   const DownloadProgressSink& sink,
                                                   const DownloadClock& clock) {
    bool idle = false;
    if (!store.busy.compare_exchange_strong(idle, true)) {
        return base::fail(Kind::ModelDownloadBusy);
    }
    const BusyGuard guard(store.busy);
    store.received.store(0);

    std::error_code error;
    std::filesystem::create_directories(store.dir, error);
    if (error) {
        return std::unexpected(base::app_error_from_io(error));
    }
    if (auto refused = refuse_links(store); !refused) {
        return std::unexpected(std::move(refused.error()));
    }

    Progress progress{store, sink, clock, store.total_size()};
    std::uint64_t done = 0;
    for (const ModelFile& file : store.files) {
        if (!model_file_ready(store.dir, file)) {
            if (file.sha256.empty()) {
                // A file that can't be checked is never fetched: no request is sent for it.
                return std::unexpected(download_failed(fmt::format(
                    "This build has no published digest for {}, so it can't be downloaded. Place the file "
                    "in {} to use it",
                    file.name, store.dir.string())));
            }
            if (auto fetched = download_file(store, file, client, progress, done); !fetched) {
                return std::unexpected(std::move(fetched.error()));
            }
        }
        done += file.size;
        store.received.store(done);
    }

    remove_stale_models(store);
    progress.send(progress_event(records::DownloadState::ready, progress.total, progress.total));
    return store.file_path(0);
}

records::WhisperDownloadEvent download_failed_event(const ModelStore& store, const base::AppError& error) {
    records::WhisperDownloadEvent event =
        progress_event(records::DownloadState::failed, store.received.load(), store.total_size());
    event.errorCode = std::string(error.code());
    event.errorMessage = error.message();
    return event;
}

}  // namespace quorvale::pipeline
