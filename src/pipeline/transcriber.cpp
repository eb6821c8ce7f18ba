/*
 * Joins the chunk texts into one transcript; a failed transcribe_chunks passes its error through
 * transform without reaching the join.
 */
#include "pipeline/transcriber.hpp"

#include "text/unicode.hpp"

namespace quorvale::pipeline {

app::Result<std::string> Transcriber::transcribe(const std::vector<audio::AudioChunk>& chunks,
                                                 const ChunkProgress& progress) {
    return transcribe_chunks(chunks, progress).transform(join_chunk_texts);
}

std::string join_chunk_texts(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        const std::string_view trimmed = text::trim(text);
        // Skipped before the separator is added, so "a", " " and "b" are joined by a single blank
        // line.
        if (trimmed.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += "\n\n";
        }
        joined += trimmed;
    }
    return joined;
}

}  // namespace quorvale::pipeline
