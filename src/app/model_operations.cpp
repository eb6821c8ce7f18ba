/*
 * Reports the state of the speech and writing model stores and downloads their files. Each
 * download first checks that its engine is there, then goes through download_store, which differs
 * between the two only in the store and in the EventSink member that receives the progress.
 */
#include "app/model_operations.hpp"

#include <functional>
#include <memory>

#include "pipeline/models/model_download.hpp"

namespace quorvale::app {
namespace {

using Kind = base::AppError::Kind;
using SendEvent = void (records::EventSink::*)(const records::WhisperDownloadEvent&);

// Only a store whose engine is in the build is downloaded, so the status answered counts it available.
base::Result<records::WhisperStatus> download_store(AppCore& core, pipeline::ModelStore& store,
                                                    SendEvent send) {
    // The callback holds its own share of the sink, so the sink lives at least as long as the
    // callback does.
    const std::shared_ptr<records::EventSink> events = core.events;
    const pipeline::DownloadProgressSink progress =
        [events, send](const records::WhisperDownloadEvent& event) { std::invoke(send, *events, event); };
    auto downloaded = pipeline::download_model(store, *core.download_client, progress);
    if (!downloaded) {
        // Busy means another call is downloading this store; a failed event here would look like
        // the end of that download.
        if (downloaded.error().kind() != Kind::ModelDownloadBusy) {
            // The event has to be built before the return below moves the error away.
            progress(pipeline::download_failed_event(store, downloaded.error()));
        }
        return base::fail(std::move(downloaded.error()));
    }
    return pipeline::model_status(store, true);
}

}  // namespace

records::WhisperStatus whisper_status(const AppCore& core) {
    return pipeline::model_status(*core.whisper_models, core.whisper_available);
}

records::WhisperStatus writer_status(const AppCore& core) {
    // Availability here is the presence of a server, whether or not the model files have been
    // downloaded.
    return pipeline::model_status(*core.writer_models, core.writer_server.has_value());
}

base::Result<records::WhisperStatus> download_whisper_model(AppCore& core) {
    if (!core.whisper_available) {
        return base::fail(Kind::WhisperUnavailable);
    }
    return download_store(core, *core.whisper_models, &records::EventSink::whisper_download);
}

base::Result<records::WhisperStatus> download_writer_model(AppCore& core) {
    if (!core.writer_server) {
        return base::fail(Kind::WriterUnavailable);
    }
    return download_store(core, *core.writer_models, &records::EventSink::writer_download);
}

}  // namespace quorvale::app
