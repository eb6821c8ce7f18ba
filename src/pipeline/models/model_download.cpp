#include "pipeline/models/model_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "base/failure.hpp"
#include "base/model_download_reason.hpp"
#include "pipeline/models/sha256.hpp"
#include "platform/unique_fd.hpp"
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
    // The client's own text is not shown.
    return base::model_download_failed(base::ModelDownloadReason::NetworkError);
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

// The bytes that an interrupted download left in the part file, fed to the digest; 0 when there is no such
// file, it cannot be read, or it is not shorter than the whole file (then it is fetched anew).
std::uint64_t hash_left_part(int folder, const std::string& part_name, const ModelFile& file,
                             Sha256& digest) {
    const platform::UniqueFd fd(::openat(folder, part_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts {};
    if (!fd || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size <= 0 ||
        static_cast<std::uint64_t>(facts.st_size) >= file.size) {
        return 0;
    }
    std::array<char, piece_bytes> buffer{};
    std::uint64_t bytes = 0;
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return 0;
        }
        if (got == 0) {
            break;
        }
        bytes += static_cast<std::uint64_t>(got);
        if (bytes >= file.size) {
            return 0;
        }
        digest.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
    }
    return bytes;
}

// One attempt at one file. A part file left by an interrupted attempt is continued with a range request
// when `resume` allows it and the server answers the range; the digest covers the whole file either way.
// A failure of the connection keeps the part file for the next attempt; every other failure removes it.
struct Attempt {
    base::Status outcome;
    bool resumed = false;
};

Attempt download_file(const ModelStore& store, const ModelFile& file, net::HttpClient& client,
                      Progress& progress, std::uint64_t done, bool resume) {
    const auto fail = [](base::AppError error, bool resumed = false) {
        return Attempt{base::fail(std::move(error)), resumed};
    };
    const std::string part_name = model_part_path(store.dir, file).filename().native();
    auto folder = storage::open_folder(store.dir, false);
    if (!folder) {
        return fail(download_io_error(folder.error()));
    }
    Sha256 digest;
    std::uint64_t written = resume ? hash_left_part(folder->get(), part_name, file, digest) : 0;
    std::optional<storage::PendingFile> part;
    if (written > 0) {
        if (auto resumed = storage::PendingFile::resume(std::move(*folder), part_name)) {
            part.emplace(std::move(*resumed));
        } else {
            written = 0;
        }
    }
    const auto start_afresh = [&]() -> base::Status {
        part.reset();
        digest = Sha256();
        written = 0;
        auto opened = storage::open_folder(store.dir, false);
        if (!opened) {
            return base::fail(download_io_error(opened.error()));
        }
        auto started = storage::PendingFile::start(std::move(*opened), part_name, 0644);
        if (!started) {
            return base::fail(download_io_error(started.error()));
        }
        part.emplace(std::move(*started));
        return {};
    };
    if (!part) {
        if (auto started = start_afresh(); !started) {
            return fail(std::move(started.error()));
        }
    }
    // Cleared when the server sends the whole file: a fetch from the first byte is then not a continued one.
    bool resumed = written > 0;
    // A part kept for later is flushed and left in place.
    const auto keep_for_later = [&](base::AppError error) {
        if (written > 0) {
            (void)part->keep();  // the download's error is the one answered; a part not kept is fetched again
        }
        return fail(std::move(error), resumed);
    };

    auto stream = resumed ? client.get_from(file.url, written) : client.get(file.url);
    if (!stream) {
        return keep_for_later(transport_failure(stream.error()));
    }
    if (resumed && stream->status == 200) {
        // The server sends the whole file instead of the rest.
        if (auto started = start_afresh(); !started) {
            return fail(std::move(started.error()));
        }
        resumed = false;
    } else if (resumed && stream->status == 206) {
        if (stream->range_start != written ||
            (stream->content_length && *stream->content_length != file.size - written)) {
            return fail(base::model_download_failed(base::ModelDownloadReason::UnexpectedSize), resumed);
        }
    } else if (stream->status != 200) {
        return fail(base::model_download_http_failed(stream->status), resumed);
    }
    if (written == 0 && stream->content_length && *stream->content_length != file.size) {
        return fail(base::model_download_failed(base::ModelDownloadReason::UnexpectedSize), resumed);
    }
    if (!stream->body) {
        return fail(base::model_download_failed(base::ModelDownloadReason::NetworkError), resumed);
    }

    progress.start(done + written);
    std::array<char, piece_bytes> buffer{};
    while (true) {
        auto got = stream->body->read(buffer);
        if (!got) {
            return keep_for_later(base::model_download_failed(base::ModelDownloadReason::NetworkError));
        }
        if (*got == 0) {
            break;
        }
        if (written + *got > file.size) {
            return fail(base::model_download_failed(base::ModelDownloadReason::LargerThanExpected), resumed);
        }
        written += *got;
        digest.update(std::span<const char>(buffer.data(), *got));
        if (auto step = part->write(std::string_view(buffer.data(), *got)); !step) {
            return fail(download_io_error(step.error()), resumed);
        }
        progress.advance(done + written);
    }
    stream->body.reset();  // ends the exchange before the file is checked
    if (written != file.size) {
        return fail(base::model_download_failed(base::ModelDownloadReason::Incomplete), resumed);
    }
    if (auto step = part->finish(); !step) {
        return fail(download_io_error(step.error()), resumed);
    }
    if (digest.finish_hex() != file.sha256) {
        return fail(base::AppError(Kind::ModelChecksumMismatch), resumed);
    }
    if (auto step = part->replace(file.name); !step) {
        return fail(download_io_error(step.error()), resumed);
    }
    return {};
}

// A continued part whose whole does not verify may have been left by another version of the file: it is
// removed and the file fetched once more from its first byte.
base::Status fetch_file(const ModelStore& store, const ModelFile& file, net::HttpClient& client,
                        Progress& progress, std::uint64_t done) {
    Attempt attempt = download_file(store, file, client, progress, done, true);
    if (!attempt.outcome && attempt.resumed &&
        attempt.outcome.error().kind() == Kind::ModelChecksumMismatch) {
        attempt = download_file(store, file, client, progress, done, false);
    }
    return std::move(attempt.outcome);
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
        return base::fail(base::app_error_from_io(error));
    }
    TRY(refuse_links(store));

    Progress progress{store, sink, clock, store.total_size()};
    std::uint64_t done = 0;
    // A file that can't be checked is never fetched: no request is sent for any file of the store.
    if (std::optional<std::string> reason = model_unavailable_reason(store)) {
        return base::fail(download_failed(std::move(*reason)));
    }
    for (const ModelFile& file : store.files) {
        if (!model_file_ready(store.dir, file)) {
            TRY(fetch_file(store, file, client, progress, done));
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
