#pragma once

#include <cstddef>
#include <string_view>

namespace quorvale::text {

// The first occurrence of a needle at or after a position, for callers whose positions never go back: each
// search resumes where the last one ended, so asking at every position of a text costs linear time.
class ForwardFind {
public:
    enum class Match { whole, any_of };

    ForwardFind(std::string_view haystack, std::string_view needle, Match match = Match::whole)
        : haystack_(haystack), needle_(needle), match_(match) {}

    // The offset of the first occurrence at or after `from`, or npos. `from` must not be below the `from`
    // of an earlier call.
    std::size_t at_or_after(std::size_t from) {
        if (!searched_ || (found_ != std::string_view::npos && found_ < from)) {
            found_ = match_ == Match::any_of ? haystack_.find_first_of(needle_, from) : haystack_.find(needle_, from);
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view haystack_;
    std::string_view needle_;
    Match match_;
    bool searched_ = false;
    std::size_t found_ = std::string_view::npos;
};

}  // namespace quorvale::text
