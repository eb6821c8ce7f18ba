#pragma once

#include <memory>

#include "app/error.hpp"
#include "pipeline/transcriber.hpp"
#include "pipeline/writer.hpp"

namespace quorvale::pipeline {

// Makes the transcriber and the writer of one pipeline run.
class Providers {
public:
    virtual ~Providers() = default;
    virtual app::Result<std::unique_ptr<Transcriber>> make_transcriber(const TranscriberChoice& choice) = 0;
    virtual std::unique_ptr<Writer> make_writer(const WriterChoice& choice) = 0;
};

}  // namespace quorvale::pipeline
