#include "library/search/fold.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "library/search/growing_buffer.hpp"
#include "text/byte_blocks.hpp"
#include "text/unicode.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvale::library::search {
namespace {

// Latin letters with diacritics and the Cyrillic alphabets, U+00C0 to U+045F, plus a few further up.
constexpr char32_t table_first = 0x00C0;
constexpr char32_t table_last = 0x045F;

struct Letters {
    std::string_view folded;
    char32_t first;
    char32_t last;
};

// Each row: what a range of characters folds to.
constexpr Letters letter_rows[] = {
    {"a", 0x00C0, 0x00C5},  {"a", 0x00E0, 0x00E5},  {"a", 0x0100, 0x0105},  {"a", 0x0410, 0x0410},
    {"a", 0x0430, 0x0430},  {"ae", 0x00C6, 0x00C6}, {"ae", 0x00E6, 0x00E6}, {"b", 0x0411, 0x0411},
    {"b", 0x0431, 0x0431},  {"c", 0x00C7, 0x00C7},  {"c", 0x00E7, 0x00E7},  {"c", 0x0106, 0x010D},
    {"c", 0x040B, 0x040B},  {"c", 0x0426, 0x0427},  {"c", 0x0446, 0x0447},  {"c", 0x045B, 0x045B},
    {"d", 0x010E, 0x010F},  {"d", 0x0414, 0x0414},  {"d", 0x0434, 0x0434},  {"dj", 0x0110, 0x0111},
    {"dj", 0x0402, 0x0402}, {"dj", 0x0452, 0x0452}, {"dz", 0x0405, 0x0405}, {"dz", 0x040F, 0x040F},
    {"dz", 0x0455, 0x0455}, {"dz", 0x045F, 0x045F}, {"e", 0x00C8, 0x00CB},  {"e", 0x00E8, 0x00EB},
    {"e", 0x0112, 0x0113},  {"e", 0x0116, 0x011B},  {"e", 0x0401, 0x0401},  {"e", 0x0404, 0x0404},
    {"e", 0x0415, 0x0415},  {"e", 0x042D, 0x042D},  {"e", 0x0435, 0x0435},  {"e", 0x044D, 0x044D},
    {"e", 0x0451, 0x0451},  {"e", 0x0454, 0x0454},  {"f", 0x0424, 0x0424},  {"f", 0x0444, 0x0444},
    {"g", 0x011E, 0x011F},  {"g", 0x0403, 0x0403},  {"g", 0x0413, 0x0413},  {"g", 0x0433, 0x0433},
    {"g", 0x0453, 0x0453},  {"h", 0x0425, 0x0425},  {"h", 0x0445, 0x0445},  {"i", 0x00CC, 0x00CF},
    {"i", 0x00EC, 0x00EF},  {"i", 0x012A, 0x012B},  {"i", 0x012E, 0x0131},  {"i", 0x0406, 0x0407},
    {"i", 0x0418, 0x0418},  {"i", 0x0438, 0x0438},  {"i", 0x0456, 0x0457},  {"j", 0x0408, 0x0408},
    {"j", 0x0419, 0x0419},  {"j", 0x0439, 0x0439},  {"j", 0x0458, 0x0458},  {"ja", 0x042F, 0x042F},
    {"ja", 0x044F, 0x044F}, {"ju", 0x042E, 0x042E}, {"ju", 0x044E, 0x044E}, {"k", 0x040C, 0x040C},
    {"k", 0x041A, 0x041A},  {"k", 0x043A, 0x043A},  {"k", 0x045C, 0x045C},  {"l", 0x0139, 0x013A},
    {"l", 0x013D, 0x013E},  {"l", 0x0141, 0x0142},  {"l", 0x041B, 0x041B},  {"l", 0x043B, 0x043B},
    {"lj", 0x0409, 0x0409}, {"lj", 0x0459, 0x0459}, {"m", 0x041C, 0x041C},  {"m", 0x043C, 0x043C},
    {"n", 0x00D1, 0x00D1},  {"n", 0x00F1, 0x00F1},  {"n", 0x0143, 0x0144},  {"n", 0x0147, 0x0148},
    {"n", 0x041D, 0x041D},  {"n", 0x043D, 0x043D},  {"nj", 0x040A, 0x040A}, {"nj", 0x045A, 0x045A},
    {"o", 0x00D2, 0x00D6},  {"o", 0x00D8, 0x00D8},  {"o", 0x00F2, 0x00F6},  {"o", 0x00F8, 0x00F8},
    {"o", 0x014C, 0x014D},  {"o", 0x0150, 0x0151},  {"o", 0x041E, 0x041E},  {"o", 0x043E, 0x043E},
    {"oe", 0x0152, 0x0153}, {"p", 0x041F, 0x041F},  {"p", 0x043F, 0x043F},  {"r", 0x0154, 0x0155},
    {"r", 0x0158, 0x0159},  {"r", 0x0420, 0x0420},  {"r", 0x0440, 0x0440},  {"s", 0x015A, 0x015B},
    {"s", 0x015E, 0x0161},  {"s", 0x0218, 0x0219},  {"s", 0x0421, 0x0421},  {"s", 0x0428, 0x0429},
    {"s", 0x0441, 0x0441},  {"s", 0x0448, 0x0449},  {"ss", 0x00DF, 0x00DF}, {"t", 0x0162, 0x0165},
    {"t", 0x021A, 0x021B},  {"t", 0x0422, 0x0422},  {"t", 0x0442, 0x0442},  {"u", 0x00D9, 0x00DC},
    {"u", 0x00F9, 0x00FC},  {"u", 0x016A, 0x016B},  {"u", 0x016E, 0x0173},  {"u", 0x0423, 0x0423},
    {"u", 0x0443, 0x0443},  {"v", 0x0412, 0x0412},  {"v", 0x0432, 0x0432},  {"y", 0x00DD, 0x00DD},
    {"y", 0x00FD, 0x00FD},  {"y", 0x00FF, 0x00FF},  {"y", 0x0178, 0x0178},  {"y", 0x042B, 0x042B},
    {"y", 0x044B, 0x044B},  {"z", 0x0179, 0x017E},  {"z", 0x0416, 0x0417},  {"z", 0x0436, 0x0437},
};

// What a character of the table range becomes: its letters, "" when it is dropped, or nothing (a null
// view) when it takes its lower-case mapping instead.
constexpr auto make_table() {
    std::array<std::string_view, table_last - table_first + 1> table{};
    for (const Letters& row : letter_rows) {
        if (row.first < table_first || row.last > table_last) {
            continue;
        }
        for (char32_t c = row.first; c <= row.last; ++c) {
            table[c - table_first] = row.folded;
        }
    }
    for (const char32_t dropped : {U'\u042A', U'\u042C', U'\u044A', U'\u044C'}) {
        table[dropped - table_first] = std::string_view("", 0);
    }
    for (char32_t mark = 0x0300; mark <= 0x036F; ++mark) {
        table[mark - table_first] = std::string_view("", 0);
    }
    return table;
}

constexpr auto table = make_table();

constexpr auto make_ascii_space() {
    std::array<bool, 128> space{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        space[static_cast<unsigned char>(c)] = true;
    }
    return space;
}

constexpr auto ascii_space = make_ascii_space();

// The characters outside the table range that fold to something fixed (or to nothing).
std::optional<std::string_view> fixed_fold(char32_t c) {
    switch (c) {
        case 0x00AB:
        case 0x00BB:
        case 0x201C:
        case 0x201D:
        case 0x201E:
            return "\"";
        case 0x00AD:
        case 0x200B:
        case 0x200C:
        case 0x200D:
        case 0xFEFF:
            return std::string_view("", 0);
        case 0x0490:
        case 0x0491:
            return "g";
        case 0x2013:
        case 0x2014:
        case 0x2212:
            return "-";
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x2032:
            return "'";
        default:
            break;
    }
    return std::nullopt;
}

// The full lower-case mapping of one character, without language rules.
std::string lower_case(char32_t c) {
    UChar source[2];
    std::int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    std::string out;
    if (U_FAILURE(status)) {
        text::append_utf8(out, c);
        return out;
    }
    for (std::int32_t index = 0; index < length;) {
        UChar32 mapped;
        U16_NEXT(lowered, index, length, mapped);
        text::append_utf8(out, static_cast<char32_t>(mapped));
    }
    return out;
}

// ASCII folds byte for byte: upper case to lower case, white space to one space.
constexpr auto make_ascii_fold() {
    std::array<char, 128> fold{};
    for (int c = 0; c < 128; ++c) {
        fold[c] = ascii_space[c]         ? ' '
                  : c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A'))
                                         : static_cast<char>(c);
    }
    return fold;
}

constexpr auto ascii_fold = make_ascii_fold();

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// What one character folds to: white space (a run of which becomes one space), or its letters, which may
// be none. `lowered` holds the letters of a character that takes its lower-case mapping.
struct CharacterFold {
    bool white_space = false;
    std::string_view letters;
};

CharacterFold fold_character(char32_t c, std::string& lowered) {
    if (c >= table_first && c <= table_last && table[c - table_first].data() != nullptr) {
        return {false, table[c - table_first]};
    }
    if (text::is_white_space(c)) {
        return {true, {}};
    }
    if (const auto fixed = fixed_fold(c)) {
        return {false, *fixed};
    }
    lowered = lower_case(c);
    return {false, lowered};
}

// The fold of every character written in two bytes (U+0080 to U+07FF), worked out once by the rules above,
// so that the letters of European text fold without leaving the fast loop below. A fold longer than two
// bytes is left to the character-by-character path.
struct TwoByteFold {
    enum class Kind : unsigned char { letters, white_space, elsewhere };
    Kind kind = Kind::elsewhere;
    unsigned char length = 0;
    char letters[2] = {};
};

constexpr char32_t two_byte_first = 0x80;
constexpr char32_t two_byte_end = 0x800;

using TwoByteFolds = std::array<TwoByteFold, two_byte_end - two_byte_first>;

// Built apart from the loops that use it, so that none of their variables has to live in memory for a call.
[[gnu::noinline]] TwoByteFolds make_two_byte_folds() {
    TwoByteFolds folds{};
    std::string lowered;
    for (char32_t c = two_byte_first; c < two_byte_end; ++c) {
        const CharacterFold fold = fold_character(c, lowered);
        TwoByteFold& entry = folds[c - two_byte_first];
        if (fold.white_space) {
            entry.kind = TwoByteFold::Kind::white_space;
        } else if (fold.letters.size() <= sizeof entry.letters) {
            entry.kind = TwoByteFold::Kind::letters;
            entry.length = static_cast<unsigned char>(fold.letters.size());
            std::copy(fold.letters.begin(), fold.letters.end(), entry.letters);
        }
    }
    return folds;
}

const TwoByteFolds& two_byte_folds() {
    static const TwoByteFolds folds = make_two_byte_folds();
    return folds;
}

// Upper-case ASCII letters made lower case; every other byte kept.
text::ByteBlock lower_case_ascii(text::ByteBlock block) {
    return block | (reinterpret_cast<text::ByteBlock>(text::lanes_in(block, 'A', 'Z')) & text::splat(0x20));
}

// Folds the character at `index` when it is of a plain run (see below), and steps past it; false when it is
// not. Inlined, so that the loops keep its variables in registers.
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

struct PlainRun {
    std::size_t taken;  // bytes of the source
    std::size_t put;    // bytes of output
};

// Folds the run at the start of `rest` of ASCII and of two-byte characters whose fold has at most two bytes,
// up to the first other character, into `out`, which has room for the run and sixteen bytes more.
// `after_space` says whether the output so far ends in a space, before and after. Sixteen bytes are taken
// at once while all of them fold to themselves made lower case: ASCII that is not white space, or a single
// plain space that does not follow one. The block is written whole and the bytes after the first that does
// not are written over.
PlainRun fold_plain_run_baseline(std::string_view rest, char* const out_begin, bool& after_space) {
    // Written without helpers that take its variables by reference, which the compiler would keep in memory
    // rather than in registers.
    const TwoByteFolds& folds = two_byte_folds();
    const std::size_t size = rest.size();
    char* out = out_begin;
    std::size_t index = 0;
    bool space_before = after_space;
    while (index < size) {
        if (index + text::block_size <= size) {
            const text::ByteBlock block = text::load_block(rest.data() + index);
            const std::uint32_t space = text::bytes_equal(block, ' ');
            const std::uint32_t not_plain = text::top_bits(block) | (text::bytes_in(block, 0, ' ') & ~space) |
                                            (space & ((space << 1) | (space_before ? 1U : 0U)));
            text::store_block(out, lower_case_ascii(block));
            if (not_plain == 0) {
                index += text::block_size;
                out += text::block_size;
                space_before = (space >> (text::block_size - 1)) != 0;
                continue;
            }
            const std::size_t plain = text::first_byte(not_plain);
            index += plain;
            out += plain;
            if (plain > 0) {
                space_before = ((space >> (plain - 1)) & 1) != 0;
            }
        }
        if (!fold_plain_character(rest, folds, index, out, space_before)) {
            break;
        }
    }
    after_space = space_before;
    return {index, static_cast<std::size_t>(out - out_begin)};
}

#if defined(__x86_64__)
// What the letters written C3 xx, C4 xx and C5 xx (U+00C0 to U+017F, the Latin letters of most European
// languages) fold to when their fold is one byte, as byte permutes look it up: indexed by the letter's last
// byte, for C4 and C5 by its low six bits and the first byte's last bit. Zero marks a letter folded byte by
// byte.
struct alignas(64) PermuteTables {
    unsigned char c3[64];
    unsigned char c4[64];
    unsigned char c5[64];
};

[[gnu::noinline]] PermuteTables make_permute_tables() {
    PermuteTables tables{};
    const TwoByteFolds& folds = two_byte_folds();
    const auto fill = [&](unsigned char lead, unsigned char* table) {
        for (unsigned last = 0; last < 64; ++last) {
            const TwoByteFold& fold = folds[(((lead & 0x1FU) << 6) | last) - two_byte_first];
            if (fold.kind == TwoByteFold::Kind::letters && fold.length == 1) {
                table[last] = static_cast<unsigned char>(fold.letters[0]);
            }
        }
    };
    fill(0xC3, tables.c3);
    fill(0xC4, tables.c4);
    fill(0xC5, tables.c5);
    return tables;
}

const PermuteTables& permute_tables() {
    static const PermuteTables tables = make_permute_tables();
    return tables;
}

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
    const PermuteTables& tables = permute_tables();
    const __m512i c3 = _mm512_load_si512(tables.c3);
    const __m512i c4 = _mm512_load_si512(tables.c4);
    const __m512i c5 = _mm512_load_si512(tables.c5);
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

std::atomic<bool> avx512_chosen{processor_has_avx512()};

PlainRun fold_plain_run(std::string_view rest, char* out, bool& after_space) {
    return avx512_chosen.load(std::memory_order_relaxed) ? fold_plain_run_avx512(rest, out, after_space)
                                                         : fold_plain_run_baseline(rest, out, after_space);
}

// Where a fold stands between the pieces of a text folded one after the other.
struct FoldState {
    // Starting as if after a space keeps white space at the start from putting anything out.
    bool after_space = true;
    bool any_output = false;
    bool well_formed = true;  // every sequence so far was well-formed UTF-8
};

// Runs the fold over a piece of text that ends between characters and hands each piece of output with the
// source offset that produced it to the sink, which answers false to stop; false then. A run of white space
// puts out one space at its first character. No space is put out before other output.
template <typename Sink>
bool fold_piece(std::string_view text, Sink& sink, FoldState& state) {
    bool& after_space = state.after_space;
    bool& any_output = state.any_output;
    const auto put = [&](std::string_view bytes, std::size_t offset) {
        if (bytes.empty()) {
            return true;
        }
        after_space = false;
        any_output = true;
        return sink.put(bytes, offset);
    };
    const auto white_space = [&](std::size_t offset) {
        if (after_space) {
            return true;
        }
        after_space = true;
        return sink.put(' ', offset);
    };
    std::string lowered;
    const std::size_t size = text.size();
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t start = offset;
        const auto byte = static_cast<unsigned char>(text[offset]);
        if constexpr (requires { sink.put_plain_run(text, after_space); }) {
            // The sink may fold a whole run of ASCII and two-byte letters at once and say where it ends.
            if (byte < 0xE0) {
                if (const std::size_t taken = sink.put_plain_run(text.substr(start), after_space)) {
                    any_output = any_output || sink.put_anything;
                    offset += taken;
                    continue;
                }
            }
        }
        if (byte < 0x80) {
            ++offset;
            const bool space = ascii_space[byte];
            if (!(space && after_space) && !sink.put(ascii_fold[byte], start)) {
                return false;
            }
            any_output = any_output || !space;
            after_space = space;
            continue;
        }
        char32_t c = 0;
        if (byte >= 0xC2 && byte <= 0xDF && offset + 1 < size &&
            is_continuation(static_cast<unsigned char>(text[offset + 1]))) {
            c = static_cast<char32_t>(((byte & 0x1F) << 6) |
                                      (static_cast<unsigned char>(text[offset + 1]) & 0x3F));
            offset += 2;
        } else {
            const auto decoded = text::next_scalar_value(text, offset);
            state.well_formed = state.well_formed && decoded.has_value();
            c = decoded.value_or(U'\uFFFD');
        }
        const CharacterFold folded = fold_character(c, lowered);
        if (!(folded.white_space ? white_space(start) : put(folded.letters, start))) {
            return false;
        }
    }
    return true;
}

// The fold of a whole text: `drop_last_space` takes back a space left at the very end.
template <typename Sink>
void fold_each(std::string_view text, Sink& sink) {
    FoldState state;
    if (fold_piece(text, sink, state) && state.after_space && state.any_output) {
        sink.drop_last_space();
    }
}

struct FoldedSink {
    GrowingBuffer<std::string> text;
    GrowingBuffer<std::vector<std::size_t>> offsets;
    bool put(char byte, std::size_t offset) {
        text.push(byte);
        offsets.push(offset);
        return true;
    }
    bool put(std::string_view bytes, std::size_t offset) {
        for (const char byte : bytes) {
            put(byte, offset);
        }
        return true;
    }
    void drop_last_space() {
        text.pop();
        offsets.pop();
    }
};

struct TextSink {
    GrowingBuffer<std::string>& text;
    bool put_anything = false;
    std::size_t put_plain_run(std::string_view rest, bool& after_space) {
        char* const begin = text.room(rest.size() + text::block_size);
        const PlainRun run = fold_plain_run(rest, begin, after_space);
        text.keep_to(begin + run.put);
        put_anything = put_anything || run.put != 0;
        return run.taken;
    }
    bool put(char byte, std::size_t) {
        text.push(byte);
        return true;
    }
    bool put(std::string_view bytes, std::size_t) {
        for (const char byte : bytes) {
            text.push(byte);
        }
        return true;
    }
    void drop_last_space() { text.pop(); }
};

// Stops at the piece that holds byte `wanted` of the output. A space is only taken once something follows
// it, as a space at the very end is dropped.
// Runs that end before the wanted byte are folded a piece at a time into a scratch buffer and only counted;
// from the piece that holds it on, the fold goes character by character.
struct OffsetSink {
    static constexpr std::size_t piece = 256;

    explicit OffsetSink(std::size_t wanted_byte) : wanted(wanted_byte) {}
    std::size_t wanted;
    std::size_t produced = 0;
    std::optional<std::size_t> space_offset;
    std::optional<std::size_t> found;
    bool near_wanted = false;
    bool put_anything = false;
    std::array<char, piece + text::block_size> scratch;

    std::size_t put_plain_run(std::string_view rest, bool& after_space) {
        if (near_wanted || space_offset) {
            return 0;
        }
        bool space_before = after_space;
        const PlainRun run = fold_plain_run(rest.substr(0, piece), scratch.data(), space_before);
        if (produced + run.put > wanted) {
            near_wanted = true;
            return 0;
        }
        produced += run.put;
        after_space = space_before;
        put_anything = put_anything || run.put != 0;
        return run.taken;
    }
    bool put(char byte, std::size_t offset) {
        if (byte == ' ') {
            if (produced == wanted) {
                space_offset = offset;
            }
            ++produced;
            return true;
        }
        return put(std::string_view(&byte, 1), offset);
    }
    bool put(std::string_view bytes, std::size_t offset) {
        if (space_offset) {
            found = space_offset;
            return false;
        }
        produced += bytes.size();
        if (produced > wanted) {
            found = offset;
            return false;
        }
        return true;
    }
    void drop_last_space() {}
};

}  // namespace

FoldedText fold_for_search(std::string_view text) {
    FoldedText folded;
    {
        FoldedSink sink{{folded.text, text.size()}, {folded.source_offsets, text.size()}};
        fold_each(text, sink);
    }
    return folded;
}

std::string fold_text(std::string_view text) {
    std::string folded;
    fold_text_into(text, folded);
    return folded;
}

void fold_text_into(std::string_view text, std::string& out) {
    GrowingBuffer<std::string> buffer(out, text.size());
    TextSink sink{buffer};
    fold_each(text, sink);
}

PieceFold::PieceFold(std::string& out, std::size_t expected_size) : text_(out, expected_size) {}

void PieceFold::add(std::string_view piece) {
    TextSink sink{text_};
    FoldState state{after_space_, any_output_, well_formed_};
    (void)fold_piece(piece, sink, state);
    after_space_ = state.after_space;
    any_output_ = state.any_output;
    well_formed_ = state.well_formed;
}

void PieceFold::add_white_space() {
    if (!after_space_) {
        text_.push(' ');
        after_space_ = true;
    }
}

bool PieceFold::finish() {
    if (after_space_ && any_output_) {
        text_.pop();
        after_space_ = false;
    }
    return well_formed_;
}

bool fold_uses_avx512() {
    return avx512_chosen.load(std::memory_order_relaxed);
}

void set_fold_uses_avx512(bool use) {
    avx512_chosen.store(use && processor_has_avx512(), std::memory_order_relaxed);
}

std::size_t source_offset_of_folded_byte(std::string_view text, std::size_t folded_index) {
    OffsetSink sink(folded_index);
    fold_each(text, sink);
    return sink.found.value_or(text.size());
}

}  // namespace quorvale::library::search
