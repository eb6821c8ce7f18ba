#pragma once

// The fold's fast paths: a run of ASCII and of two-byte characters whose fold has at most two bytes,
// folded many bytes at once by baseline x86-64 code (fold_run_baseline.cpp) or by AVX-512 byte permutes
// (fold_run_avx512.cpp), behind one choice (fold_run.cpp) that any thread may read and tests may set.

#include <cstddef>
#include <cstring>
#include <string_view>

#include "library/search/fold_character.hpp"

namespace quorvale::library::search {

struct PlainRun {
    std::size_t taken;  // bytes of the source
    std::size_t put;    // bytes of output
};

// Folds the run at the start of `rest` up to the first other character into `out`, which has room for the
// run and sixteen bytes more. `after_space` says whether the output so far ends in a space, before and
// after. Both kernels fold alike; this one takes the one chosen.
PlainRun fold_plain_run(std::string_view rest, char* out, bool& after_space);

PlainRun fold_plain_run_baseline(std::string_view rest, char* out, bool& after_space);
// Only where the processor has the instructions (`processor_has_avx512`).
PlainRun fold_plain_run_avx512(std::string_view rest, char* out, bool& after_space);
bool processor_has_avx512();

// Folds the character at `index` when it is of a plain run, and steps past it; false when it is not.
// Inlined, so that the kernels keep its variables in registers.
[[gnu::always_inline]] inline bool fold_plain_character(std::string_view rest, const TwoByteFolds& folds,
                                                        std::size_t& index, char*& out, bool& space_before) {
    const auto byte = static_cast<unsigned char>(rest[index]);
    bool white_space = false;
    if (byte < 0x80) {
        white_space = ascii_space[byte];
        if (!white_space) {
            *out++ = ascii_fold[byte];
            space_before = false;
        }
        ++index;
    } else {
        if (byte < 0xC2 || byte > 0xDF || index + 1 >= rest.size() ||
            !is_continuation(static_cast<unsigned char>(rest[index + 1]))) {
            return false;
        }
        const char32_t c = ((byte & 0x1F) << 6) | (static_cast<unsigned char>(rest[index + 1]) & 0x3F);
        const TwoByteFold& fold = folds[c - two_byte_first];
        if (fold.kind == TwoByteFold::Kind::elsewhere) {
            return false;
        }
        white_space = fold.kind == TwoByteFold::Kind::white_space;
        if (!white_space) {
            std::memcpy(out, fold.letters, sizeof fold.letters);
            out += fold.length;
            space_before = space_before && fold.length == 0;
        }
        index += 2;
    }
    if (white_space && !space_before) {
        *out++ = ' ';
        space_before = true;
    }
    return true;
}

}  // namespace quorvale::library::search
