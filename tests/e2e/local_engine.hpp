#pragma once

#include <optional>
#include <string>

#include "app/app_core.hpp"

namespace quorvale::testing {

// Points the core's local speech engine at this build's helper and the generated test models (a speech
// model whose text is garbage and a voice-activity model that finds speech everywhere), so that a real
// recording is transcribed on this machine. Answers why it cannot, or nothing once it has.
std::optional<std::string> use_local_test_engine(app::AppCoreParts& parts);

}  // namespace quorvale::testing
