#pragma once

#include <memory>

#include "base/error.hpp"
#include "pipeline/transcription/transcriber.hpp"
#include "pipeline/writers/writer.hpp"

namespace quorvale::pipeline {

// Makes the transcriber and the writer of one pipeline run.
class Providers {
public:
    virtual ~Providers() = default;
    virtual base::Result<std::unique_ptr<Transcriber>> make_transcriber(const TranscriberChoice& choice) = 0;
    virtual std::unique_ptr<Writer> make_writer(const WriterChoice& choice) = 0;
};

}  // namespace quorvale::pipeline
