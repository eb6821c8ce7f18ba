#pragma once

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// The Models tab's operations over the two local model stores. Each runs on the blocking pool; a download
// holds its thread until it ends, and sends its events from there.
namespace quorvale::app {

// The speech store, available when the build transcribes locally. Cannot fail.
records::WhisperStatus whisper_status(const AppCore& core);
// The writing store, available when the local model server was found at start-up. Cannot fail.
records::WhisperStatus writer_status(const AppCore& core);

// Download the store's missing files with "whisper-download" or "writer-download" events, then answer its
// status. Unavailable ("whisper_unavailable", "writer_unavailable") fails at once and sends nothing; a
// download of the store already running ("model_download_busy") also sends nothing; any other failure is
// sent as a "failed" event before it is answered.
base::Result<records::WhisperStatus> download_whisper_model(AppCore& core);
base::Result<records::WhisperStatus> download_writer_model(AppCore& core);

}  // namespace quorvale::app
