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

// One certificate for the loopback names, made on first use in a folder that lives as long as the test
// program; throws when openssl cannot make it, which fails the test that asked.
const TestCertificate& loopback_certificate();

}  // namespace quorvale::testing
