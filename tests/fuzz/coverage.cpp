// Edge coverage for libFuzzer from code built by GCC: GCC's -fsanitize-coverage=trace-pc calls
// __sanitizer_cov_trace_pc, which current libFuzzer no longer implements. The link redirects those calls
// here (--wrap), and the hashed call sites land in counters that libFuzzer reads as extra coverage.

#include <cstdint>

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t quorvale_fuzz_counters[1 << 16];

__attribute__((no_sanitize("address", "undefined"))) void __wrap___sanitizer_cov_trace_pc() {
    const auto site = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint8_t& counter = quorvale_fuzz_counters[(site ^ (site >> 16)) & 0xFFFF];
    counter = static_cast<std::uint8_t>(counter + 1);
}

// GCC also reports floating-point comparisons, which libFuzzer does not take.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}
