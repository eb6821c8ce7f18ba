#include "library/search/fold_run.hpp"

#include <algorithm>
#include <cstdint>

#include "library/search/fold_rules.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvale::library::search {

#if defined(__x86_64__)
namespace {

// What the letters written C3 xx, C4 xx and C5 xx (U+00C0 to U+017F, the Latin letters of most European
// languages) fold to when their fold is one byte, as byte permutes look it up: indexed by the letter's last
// byte, for C4 and C5 by its low six bits and the first byte's last bit. Zero marks a letter folded byte by
// byte. Built from the rules alone: a letter of this range that no rule names takes its lower-case mapping,
// which is never one byte, and one that is left out here still folds, only more slowly.
struct alignas(64) PermuteTables {
    unsigned char c3[64];
    unsigned char c4[64];
    unsigned char c5[64];
};

constexpr PermuteTables make_permute_tables() {
    PermuteTables tables{};
    for (const fold_rules::Rule& rule : fold_rules::rules) {
        if (rule.into.size() != 1) {
            continue;
        }
        for (char32_t c = std::max(rule.first, U'\u00C0'); c <= std::min(rule.last, U'\u017F'); ++c) {
            const unsigned lead = 0xC0 | (c >> 6);
            unsigned char* const table = lead == 0xC3 ? tables.c3 : lead == 0xC4 ? tables.c4 : tables.c5;
            table[c & 0x3F] = static_cast<unsigned char>(rule.into[0]);
        }
    }
    return tables;
}

constexpr PermuteTables permute_tables = make_permute_tables();

}  // namespace

// The run's fold with AVX-512 byte permutes and compression: each block of thirty-two bytes, up to its
// first byte that is neither ASCII folded byte for byte, a space nor a letter of the tables above, is folded
// at once. Each letter's fold is written over its last byte, and its first byte, a second space of a run and
// the bytes past the cut are compressed away. What is left goes byte by byte as in the baseline fold.
// GCC 12 warns of the lanes that its own intrinsics leave undefined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")]] PlainRun
fold_plain_run_avx512(std::string_view rest, char* const out_begin, bool& after_space) {
    const TwoByteFolds& folds = two_byte_folds();
    const __m512i c3 = _mm512_load_si512(permute_tables.c3);
    const __m512i c4 = _mm512_load_si512(permute_tables.c4);
    const __m512i c5 = _mm512_load_si512(permute_tables.c5);
    const std::size_t size = rest.size();
    char* out = out_begin;
    std::size_t index = 0;
    bool space_before = after_space;
    std::size_t mixed_until = 0;
    while (index < size) {
        // Sixty-four bytes of ASCII alone, as in English text, at once without the permutes. Mixed text
        // almost never has so many bytes without a letter, so that this branch is seldom guessed wrong;
        // after a miss, the bytes looked at go by blocks.
        if (index >= mixed_until && index + 64 <= size) {
            const __m512i bytes = _mm512_loadu_si512(rest.data() + index);
            const __mmask64 spaces = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
            const __mmask64 not_plain = _mm512_movepi8_mask(bytes) |
                                        _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(' ')) |
                                        (spaces & ((spaces << 1) | (space_before ? 1U : 0U)));
            if (not_plain == 0) {
                const __mmask64 upper = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('A')),
                                                               _mm512_set1_epi8(26));
                _mm512_storeu_si512(out, _mm512_mask_add_epi8(bytes, upper, bytes, _mm512_set1_epi8(0x20)));
                out += 64;
                index += 64;
                space_before = (spaces >> 63) != 0;
                continue;
            }
            mixed_until = index + 64;
        }
        {
            // The last block of the run is read short: the lanes past its end are zero, which cuts it there.
            const std::size_t left = size - index;
            const bool whole = left >= 32;
            const __mmask32 present = whole ? ~__mmask32{0} : _bzhi_u32(~0U, static_cast<unsigned>(left));
            const __m256i block = _mm256_maskz_loadu_epi8(present, rest.data() + index);
            const __mmask32 top = _mm256_movepi8_mask(block);
            const __mmask32 space = _mm256_cmpeq_epi8_mask(block, _mm256_set1_epi8(' '));
            const __mmask32 control = _mm256_cmplt_epu8_mask(block, _mm256_set1_epi8(' '));
            const __mmask32 continuations =
                _mm256_cmpeq_epi8_mask(_mm256_and_si256(block, _mm256_set1_epi8(static_cast<char>(0xC0))),
                                       _mm256_set1_epi8(static_cast<char>(0x80)));
            // Each lane beside the byte before it.
            const __m256i before =
                _mm256_alignr_epi8(block, _mm256_permute2x128_si256(block, block, 0x08), 15);
            const __mmask32 after_c3 =
                _mm256_cmpeq_epi8_mask(before, _mm256_set1_epi8(static_cast<char>(0xC3)));
            const __mmask32 after_c4_c5 =
                _mm256_cmpeq_epi8_mask(_mm256_and_si256(before, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                       _mm256_set1_epi8(static_cast<char>(0xC4)));
            const __m512i by_last = _mm512_zextsi256_si512(block);
            const __m512i by_last_and_lead = _mm512_zextsi256_si512(
                _mm256_or_si256(_mm256_and_si256(block, _mm256_set1_epi8(0x3F)),
                                _mm256_slli_epi16(_mm256_and_si256(before, _mm256_set1_epi8(1)), 6)));
            const __m256i letters = _mm512_castsi512_si256(
                _mm512_mask_blend_epi8(after_c3, _mm512_permutex2var_epi8(c4, by_last_and_lead, c5),
                                       _mm512_permutexvar_epi8(by_last, c3)));
            // The last bytes of the letters folded here.
            const __mmask32 letter_ends = continuations & (after_c3 | after_c4_c5) &
                                          ~_mm256_cmpeq_epi8_mask(letters, _mm256_setzero_si256());
            const __mmask32 folded_here = (~top & ~control) | letter_ends | (letter_ends >> 1);
            // A branch, not a select, so that the next block's load waits for none of the above while the
            // branch is guessed right: most blocks are taken whole.
            const std::uint64_t cut = ~static_cast<std::uint64_t>(folded_here) & 0xFFFFFFFFU;
            unsigned taken = 32;
            if (__builtin_expect(cut != 0, 0)) {
                taken = static_cast<unsigned>(_tzcnt_u64(cut));
            }
            if (taken != 0) {
                const std::uint64_t lanes = (std::uint64_t{1} << taken) - 1;
                const std::uint64_t second_spaces =
                    space & ((static_cast<std::uint64_t>(space) << 1) | (space_before ? 1U : 0U));
                const auto kept = static_cast<__mmask32>(lanes & ~second_spaces & ~(letter_ends >> 1));
                const __mmask32 upper = _mm256_cmplt_epu8_mask(_mm256_sub_epi8(block, _mm256_set1_epi8('A')),
                                                               _mm256_set1_epi8(26));
                __m256i folded = _mm256_mask_add_epi8(block, upper, block, _mm256_set1_epi8(0x20));
                folded = _mm256_mask_mov_epi8(folded, letter_ends, letters);
                const __m256i packed = _mm256_maskz_compress_epi8(kept, folded);
                const unsigned put = _mm_popcnt_u32(kept);
                // Past the end of the run the output may have no room for a whole block.
                if (whole) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
                } else {
                    _mm256_mask_storeu_epi8(out, _bzhi_u32(~0U, put), packed);
                }
                out += put;
                index += taken;
                space_before = ((space >> (taken - 1)) & 1) != 0;
                continue;
            }
        }
        if (!fold_plain_character(rest, folds, index, out, space_before)) {
            break;
        }
    }
    after_space = space_before;
    return {index, static_cast<std::size_t>(out - out_begin)};
}
#pragma GCC diagnostic pop

bool processor_has_avx512() {
    // Asked while static objects are built, before the processor's features are otherwise known.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#else
PlainRun fold_plain_run_avx512(std::string_view rest, char* out, bool& after_space) {
    return fold_plain_run_baseline(rest, out, after_space);
}

bool processor_has_avx512() {
    return false;
}
#endif

}  // namespace quorvale::library::search
