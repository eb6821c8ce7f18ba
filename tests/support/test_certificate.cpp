/*
 * Makes short-lived certificates by running the openssl program and shares one of them across the
 * test process. make_test_certificate returns a failure as text, which loopback_certificate turns
 * into an exception.
 */
#include "support/test_certificate.hpp"

#include <stdexcept>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::testing {

std::expected<TestCertificate, std::string> make_test_certificate(
    const std::filesystem::path& folder, const std::vector<std::string>& host_names) {
    TestCertificate certificate{folder / "cert.pem", folder / "key.pem"};
    std::string names = "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost";
    for (const std::string& name : host_names) {
        names += ",DNS:" + name;
    }
    // -nodes leaves the key without a passphrase, so a server can load it unattended.
    const int status =
        run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-days", "1", "-subj", "/CN=quorvale-test", "-addext", names, "-keyout",
                     certificate.key.string(), "-out", certificate.cert.string()},
                    folder / "openssl.log");
    if (status != 0) {
        return std::unexpected("openssl could not make a test certificate (see " +
                               (folder / "openssl.log").string() + ")");
    }
    return certificate;
}

const TestCertificate& loopback_certificate() {
    // The order of members matters: folder must exist before certificate is made inside it.
    struct Made {
        TempDir folder;
        std::expected<TestCertificate, std::string> certificate = make_test_certificate(folder.path());
    };
    // Initialised once, even with several threads; an openssl failure is kept too and thrown again
    // on later calls.
    static const Made made;
    if (!made.certificate) {
        throw std::runtime_error(made.certificate.error());
    }
    return *made.certificate;
}

}  // namespace quorvale::testing
