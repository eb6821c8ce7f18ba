/*
 * Runs in-memory chunks through an engine's transcribe_source by wrapping them in a ChunkList, and
 * joins the chunk texts into one transcript.
 */
#include "pipeline/transcription/transcriber.hpp"

#include "base/failure.hpp"
#include "text/unicode.hpp"

namespace quorvale::pipeline {

base::Result<std::vector<std::string>> Transcriber::transcribe_chunks(
    const std::vector<audio::AudioChunk>& chunks, const ChunkProgress& progress) {
    ChunkList list(chunks);
    return transcribe_source(list, progress);
}

base::Result<std::string> Transcriber::transcribe(const std::vector<audio::AudioChunk>& chunks,
                                                  const ChunkProgress& progress) {
    auto texts = TRY(transcribe_chunks(chunks, progress));
    return join_chunk_texts(texts);
}

std::string join_chunk_texts(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        const std::string_view trimmed = text::trim(text);
        if (trimmed.empty()) {
            continue;
        }
        // Testing the joined text instead of the position keeps skipped texts from leaving a
        // separator behind: "", " a ", "" and "b" give a, one blank line, then b.
        if (!joined.empty()) {
            joined += "\n\n";
        }
        joined += trimmed;
    }
    return joined;
}

}  // namespace quorvale::pipeline
