#pragma once

#include "platform/hot_corner_probe.hpp"
#include "records/records.hpp"

namespace quorvale::app {

// Whether a sample fires the hot corner. `armed` is the watcher's edge flag: the corner fires once per
// entry (the pointer must leave the corner square before it fires again), and a modifier pressed while
// the pointer stays in the corner fires at the first sample that has it down. The corner square reaches
// 4 × the scale of the monitor under the pointer; a distance equal to the reach is inside.
bool hot_corner_hit(bool& armed, const records::HotCornerConfig& config,
                    const platform::HotCornerSample& sample);

}  // namespace quorvale::app
