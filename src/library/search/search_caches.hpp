#pragma once

#include "library/search/state_cache.hpp"
#include "library/search/text_cache.hpp"

namespace quorvale::library::search {

// What one search keeps for the next: each document's search text and each recording's pipeline state.
struct SearchCaches {
    SearchTextCache texts;
    PipelineStateCache states;
};

}  // namespace quorvale::library::search
