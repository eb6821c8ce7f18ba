#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_chunk.hpp"
#include "base/error.hpp"

namespace quorvale::pipeline {

// Called once after each chunk whose text is final, in chunk order: (chunks done so far, chunks handed in).
using ChunkProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The chunks a transcriber takes, each handed out when it is asked for, so that a source may hold one
// chunk's bytes at a time.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // Every chunk with its index and times, in order; their bytes may be left out.
    virtual const std::vector<audio::AudioChunk>& listing() const = 0;
    // Chunk `position` of the listing with its bytes, valid until the next call.
    virtual base::Result<const audio::AudioChunk*> load(std::size_t position) = 0;
};

// The chunks of a list in memory, which must outlive it.
class ChunkList final : public ChunkSource {
public:
    explicit ChunkList(const std::vector<audio::AudioChunk>& chunks) : chunks_(chunks) {}
    const std::vector<audio::AudioChunk>& listing() const override { return chunks_; }
    base::Result<const audio::AudioChunk*> load(std::size_t position) override {
        return &chunks_.at(position);
    }

private:
    const std::vector<audio::AudioChunk>& chunks_;
};

class Transcriber {
public:
    virtual ~Transcriber() = default;

    // Exactly one text per chunk of the source, in chunk order.
    virtual base::Result<std::vector<std::string>> transcribe_source(ChunkSource& chunks,
                                                                     const ChunkProgress& progress) = 0;
    // The same over chunks in memory.
    base::Result<std::vector<std::string>> transcribe_chunks(const std::vector<audio::AudioChunk>& chunks,
                                                             const ChunkProgress& progress);
    // The chunk texts joined into one.
    base::Result<std::string> transcribe(const std::vector<audio::AudioChunk>& chunks,
                                         const ChunkProgress& progress);
    // The language found by the latest transcription, when the engine detects one.
    virtual std::optional<std::string> detected_language() const = 0;
};

// Trims every text, drops the empty ones and joins the rest with a blank line.
std::string join_chunk_texts(const std::vector<std::string>& texts);

struct OpenAiTranscriberChoice {
    std::string api_key;
    std::string language;  // a code or "auto"
};

struct WhisperTranscriberChoice {
    std::filesystem::path model_path;
    std::string language;  // a code or "auto"
    std::optional<std::filesystem::path> vad_model_path;
};

using TranscriberChoice = std::variant<OpenAiTranscriberChoice, WhisperTranscriberChoice>;

}  // namespace quorvale::pipeline
