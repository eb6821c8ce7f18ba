#pragma once

#include "platform/web_assets.hpp"

namespace quorvale::testing {

// The probe pages of tests/fixtures/pages, embedded by the same generator as the program's own pages.
const platform::WebAssetTable& fixture_pages();

}  // namespace quorvale::testing
