#pragma once

#include <cstdlib>

namespace quorvale::bench {

// A benchmark's brief run under ctest (QUORVALE_BENCH_SMOKE set), whose figures mean nothing: it only shows
// that the benchmark still builds and runs, so it may make its inputs tiny and skip its settling.
inline bool smoke_run() {
    return std::getenv("QUORVALE_BENCH_SMOKE") != nullptr;
}

}  // namespace quorvale::bench
