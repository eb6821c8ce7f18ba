#pragma once

#include <cstddef>

namespace quorvale::audio {

// Gives madvise's advice for the whole pages inside [at, at + size) of a block at least `smallest` bytes
// long; a hint only, so a refusal (an older kernel, no huge pages) leaves the pages as they were.
void advise_whole_pages(void* at, std::size_t size, std::size_t smallest, int advice);

}  // namespace quorvale::audio
