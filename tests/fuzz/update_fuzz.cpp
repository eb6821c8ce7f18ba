// Feeds arbitrary bytes to the readers of what the update server sends: the package archive, the minisign
// signature and key texts, the check's answer and release versions. Any crash, read out of bounds or
// undefined behaviour is a finding; refusing the input is the expected outcome.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/update/minisign.hpp"
#include "net/update/signed_release.hpp"
#include "net/update/tar_reader.hpp"
#include "net/update/update_answer.hpp"
#include "net/update/version_order.hpp"

namespace {

using namespace quorvale::net::update;

void read_archive(std::span<const std::uint8_t> bytes) {
    const auto entries = read_tar(bytes);
    if (!entries) {
        return;
    }
    std::size_t total = 0;
    for (const TarEntry& entry : *entries) {
        // Every accepted entry must keep the reader's promises.
        if (entry.path.empty() || entry.path.front() == '/' || entry.path.find("..") == 0 ||
            (entry.type == TarEntry::Type::symlink && !safe_link_target(entry.path, entry.link_target))) {
            __builtin_trap();
        }
        for (const std::uint8_t byte : entry.content) {
            total += byte;
        }
    }
    volatile std::size_t keep = total;
    (void)keep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read_archive(bytes);
    (void)parse_minisign_key(text);
    if (const auto signature = parse_minisign_signature(text)) {
        (void)verify_minisign(MinisignKey{}, *signature, bytes);
    }
    (void)read_signed_release(text);
    (void)package_file_name(text);
    static const ReleaseVersion running = *parse_release_version("1.0.0");
    (void)read_update_answer(200, text, running);
    if (const auto version = parse_release_version(text)) {
        (void)is_newer(*version, running);
    }
    return 0;
}
