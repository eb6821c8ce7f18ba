#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/error.hpp"
#include "net/http_transport.hpp"
#include "pipeline/models/model_store.hpp"
#include "records/records.hpp"

namespace quorvale::pipeline {

// Receives the "downloading" and "ready" events of one download.
using DownloadProgressSink = std::function<void(const records::WhisperDownloadEvent& event)>;
using DownloadClock = std::function<std::chrono::steady_clock::time_point()>;

// Fetches every file of the store that is not ready, one after the other, each streamed into its part file
// and checked for size and digest over the whole file before it is renamed into place; then removes stale
// files and sends "ready". Returns the path of the store's first file. Only one download per store runs at a
// time ("model_download_busy"). A store with a missing file that has no digest fails at once, before any
// request, with the reason that names its folder. A part file that a broken connection left is continued
// with a range request by the next download; any other failure removes the part file. Files completed
// before a failure stay.
base::Result<std::filesystem::path> download_model(ModelStore& store, net::HttpClient& client,
                                                   const DownloadProgressSink& sink);
// The same with the clock that paces the progress events.
base::Result<std::filesystem::path> download_model(ModelStore& store, net::HttpClient& client,
                                                   const DownloadProgressSink& sink,
                                                   const DownloadClock& clock);

// The "failed" event a caller sends for a download error other than "model_download_busy".
records::WhisperDownloadEvent download_failed_event(const ModelStore& store, const base::AppError& error);

}  // namespace quorvale::pipeline
