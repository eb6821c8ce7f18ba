/*
 * Picks the AVX-512 or the baseline fold for each run by one process-wide flag, which starts as
 * what the processor supports.
 */
#include "library/search/fold_run.hpp"

#include <atomic>

#include "library/search/fold.hpp"

namespace quorvale::library::search {
namespace {

// Read by every fold, set only by tests between folds.
std::atomic<bool> avx512_chosen{processor_has_avx512()};

}  // namespace

PlainRun fold_plain_run(std::string_view rest, char* out, bool& after_space) {
    return avx512_chosen.load(std::memory_order_relaxed) ? fold_plain_run_avx512(rest, out, after_space)
                                                         : fold_plain_run_baseline(rest, out, after_space);
}

bool fold_uses_avx512() {
    return avx512_chosen.load(std::memory_order_relaxed);
}

void set_fold_uses_avx512(bool use) {
    // Asking for AVX-512 where the processor lacks it stores false, as its instructions would
    // fault there.
    avx512_chosen.store(use && processor_has_avx512(), std::memory_order_relaxed);
}

}  // namespace quorvale::library::search
