/*
 * Parses release versions strictly and decides whether one is newer than another. Parsing cuts the
 * text from the right, build metadata first and then the pre-release part, and what remains must
 * be dotted numbers. The comparison relies on the parser having refused leading zeros, so versions
 * should come from parse_release_version.
 */
#include "net/update/version_order.hpp"

#include <algorithm>
#include <charconv>

namespace quorvale::net::update {
namespace {

constexpr std::size_t max_numbers = 4;
constexpr std::size_t max_text = 128;

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Accepts "0" and "10" but not "01", an empty part, or a value too large for 64 bits, which
// from_chars reports as an error.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Hands over empty parts as well: "1..2" is visited as "1", "" and "2", and a trailing dot gives a
// final "". The visitors here refuse an empty part, which makes such texts invalid. Stops at the
// first refusal.
template <typename Visit>
bool split_dots(std::string_view text, Visit visit) {
    while (true) {
        const std::size_t dot = text.find('.');
        if (!visit(text.substr(0, dot))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(dot + 1);
    }
}

// Pre-release identifiers: numbers below words, numbers by value, words by bytes, a shorter list first.
int compare_prerelease(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool a_number = all_digits(a[i]);
        const bool b_number = all_digits(b[i]);
        if (a_number != b_number) {
            return a_number ? -1 : 1;
        }
        // Without leading zeros the longer digit string is the larger number, so "9" sorts below
        // "10" although its bytes compare higher. Equal lengths fall through to the byte
        // comparison, which then matches numeric order.
        if (a_number && a[i].size() != b[i].size()) {
            return a[i].size() < b[i].size() ? -1 : 1;
        }
        if (const int order = a[i].compare(b[i]); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal here, so "beta" sorts below "beta.2".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
    if (text.empty() || text.size() > max_text) {
        return std::nullopt;
    }
    // Build metadata goes first because it may contain a dash: in "1.2.3+a-b" the dash must not
    // start a pre-release part. It is checked, then dropped.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!split_dots(text.substr(plus + 1), is_identifier)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    ReleaseVersion version;
    // Only the first dash separates, so "1.2.3-rc-1" has the single identifier "rc-1".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const bool read = split_dots(text.substr(dash + 1), [&](std::string_view part) {
            // A word may mix digits and letters, but an all-digit identifier must be a valid
            // number: "beta.02" is refused.
            if (!is_identifier(part) || (all_digits(part) && !number(part))) {
                return false;
            }
            version.prerelease.emplace_back(part);
            return true;
        });
        if (!read) {
            return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    const bool read = split_dots(text, [&](std::string_view part) {
        const std::optional<std::uint64_t> value = number(part);
        // A fifth number makes the whole text invalid; it is not cut off.
        if (!value || version.numbers.size() == max_numbers) {
            return false;
        }
        version.numbers.push_back(*value);
        return true;
    });
    if (!read) {
        return std::nullopt;
    }
    return version;
}

bool is_newer(const ReleaseVersion& candidate, const ReleaseVersion& running) {
    const std::size_t parts = std::max(candidate.numbers.size(), running.numbers.size());
    for (std::size_t i = 0; i < parts; ++i) {
        const std::uint64_t a = i < candidate.numbers.size() ? candidate.numbers[i] : 0;
        const std::uint64_t b = i < running.numbers.size() ? running.numbers[i] : 0;
        if (a != b) {
            return a > b;
        }
    }
    // With equal numbers a final release beats its pre-releases: "1.2.0" is newer than
    // "1.2.0-beta", not the reverse. Two final releases are equal, so neither is newer.
    if (candidate.prerelease.empty() || running.prerelease.empty()) {
        return candidate.prerelease.empty() && !running.prerelease.empty();
    }
    return compare_prerelease(candidate.prerelease, running.prerelease) > 0;
}

}  // namespace quorvale::net::update
