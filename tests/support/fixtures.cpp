/*
 * Resolves fixture names against a folder fixed when the tests are compiled.
 */
#include "support/fixtures.hpp"

namespace quorvale::testing {

std::filesystem::path fixture_path(std::string_view relative) {
    return std::filesystem::path(QUORVALE_TEST_FIXTURES_DIR) / relative;
}

}  // namespace quorvale::testing
