#pragma once

#include <gtest/gtest.h>

#include <string>

#include "library/search/fold.hpp"

namespace quorvale::testing {

// A test run once with runs of letters folded by baseline code and once with AVX-512 (skipped where the
// processor has none): the two must fold every text alike.
class BothFoldPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        library::search::set_fold_uses_avx512(GetParam());
        if (GetParam() && !library::search::fold_uses_avx512()) {
            GTEST_SKIP() << "the processor has no AVX-512 byte permutes";
        }
    }
    void TearDown() override { library::search::set_fold_uses_avx512(true); }
};

inline std::string fold_path_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Avx512" : "Baseline";
}

}  // namespace quorvale::testing
