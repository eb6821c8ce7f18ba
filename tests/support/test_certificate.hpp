#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvale::testing {

// A self-signed certificate made at test time; trust it by handing cert to the client as its CA file.
struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// Valid for a day for 127.0.0.1, ::1, localhost and the extra host names.
std::expected<TestCertificate, std::string> make_test_certificate(
    const std::filesystem::path& folder, const std::vector<std::string>& host_names = {});

}  // namespace quorvale::testing
