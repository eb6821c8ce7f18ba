#include "library/search/contains.hpp"

#include <array>
#include <cstring>

#include "text/byte_blocks.hpp"

namespace quorvale::library::search {
namespace {

// How common each byte is in folded text, highest for the commonest: the letters of English and the other
// languages of Europe in their order of frequency, the space above all. Bytes not listed are rare.
constexpr auto make_commonness() {
    std::array<unsigned char, 256> commonness{};
    constexpr std::string_view by_frequency = " etaoinsrhldcumwfgypbvk.,'-jxqz0123456789";
    for (std::size_t index = 0; index < by_frequency.size(); ++index) {
        commonness[static_cast<unsigned char>(by_frequency[index])] = static_cast<unsigned char>(255 - index);
    }
    return commonness;
}

constexpr auto commonness = make_commonness();

// The two bytes of the needle, at different places, that the text is first scanned for: the rarest two.
struct RarePair {
    std::size_t first;
    std::size_t second;
};

RarePair rare_pair(std::string_view needle) {
    const auto rank = [&](std::size_t index) {
        return commonness[static_cast<unsigned char>(needle[index])];
    };
    RarePair pair{0, 1};
    if (rank(1) < rank(0)) {
        pair = {1, 0};
    }
    for (std::size_t index = 2; index < needle.size(); ++index) {
        if (rank(index) < rank(pair.first)) {
            pair = {index, pair.first};
        } else if (rank(index) < rank(pair.second)) {
            pair.second = index;
        }
    }
    return pair;
}

bool matches_at(const char* start, std::string_view needle) {
    return std::memcmp(start, needle.data(), needle.size()) == 0;
}

}  // namespace

std::size_t find_first(std::string_view haystack, std::string_view needle) {
    constexpr std::size_t npos = std::string_view::npos;
    if (needle.empty()) {
        return 0;
    }
    if (haystack.size() < needle.size()) {
        return npos;
    }
    if (needle.size() == 1) {
        const void* found = std::memchr(haystack.data(), needle.front(), haystack.size());
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data()) : npos;
    }
    // Sixteen places at a time where both rare bytes stand where the needle has them; only those are
    // compared whole, from the first place on, so the first that matches is the earliest. The last block
    // overlaps the one before it rather than run past the end: its places before the overlap were ruled out.
    const RarePair pair = rare_pair(needle);
    const text::ByteBlock first = text::splat(static_cast<unsigned char>(needle[pair.first]));
    const text::ByteBlock second = text::splat(static_cast<unsigned char>(needle[pair.second]));
    const std::size_t starts = haystack.size() - needle.size() + 1;
    const char* const text = haystack.data();
    const auto block_match = [&](std::size_t at) {
        const auto lanes = (text::load_block(text + at + pair.first) == first) &
                           (text::load_block(text + at + pair.second) == second);
        for (std::uint32_t mask = text::mask_of(lanes); mask != 0; mask &= mask - 1) {
            const std::size_t place = at + text::first_byte(mask);
            if (matches_at(text + place, needle)) {
                return place;
            }
        }
        return npos;
    };
    if (starts < text::block_size) {
        for (std::size_t at = 0; at < starts; ++at) {
            if (matches_at(text + at, needle)) {
                return at;
            }
        }
        return npos;
    }
    for (std::size_t at = 0; at + text::block_size <= starts; at += text::block_size) {
        if (const std::size_t place = block_match(at); place != npos) {
            return place;
        }
    }
    return block_match(starts - text::block_size);
}

}  // namespace quorvale::library::search
