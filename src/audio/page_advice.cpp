/*
 * Rounds the block's start up and its end down to page boundaries, since madvise needs an aligned
 * start.
 */
#include "audio/page_advice.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quorvale::audio {

void advise_whole_pages(void* at, std::size_t size, std::size_t smallest, int advice) {
    if (size < smallest) {
        return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, addresses 5000 to 13000 give 8192 to 12288, one page.
    const auto start = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + size) / page * page;
    if (end > start) {
        (void)::madvise(reinterpret_cast<void*>(start), end - start, advice);
    }
}

}  // namespace quorvale::audio
