// Feeds arbitrary bytes to the readers of what a model download takes from outside: the models manifest,
// its addresses and a partial answer's "Content-Range". Any crash or undefined behaviour is a finding, and
// so is a manifest that is accepted while breaking the promises the downloads rely on, or an address taken
// as plainly one that curl's parser refuses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/content_range.hpp"
#include "pipeline/models/download_address.hpp"
#include "pipeline/models/model_manifest.hpp"

namespace {

using namespace quorvale;

void check_store(const std::vector<pipeline::ModelFile>& files) {
    if (files.empty()) {
        __builtin_trap();
    }
    for (const pipeline::ModelFile& file : files) {
        const bool plain_name =
            !file.name.empty() && file.name.front() != '.' && file.name.find('/') == std::string::npos;
        const bool digest =
            file.sha256.empty() || (file.sha256.size() == 64 &&
                                    file.sha256.find_first_not_of("0123456789abcdef") == std::string::npos &&
                                    file.sha256.find_first_not_of('0') != std::string::npos);
        if (!plain_name || !digest || file.size == 0 || !file.url.starts_with("https://")) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto manifest = pipeline::read_model_manifest(text)) {
        check_store(manifest->whisper);
        check_store(manifest->writer);
    }
    if (pipeline::plainly_download_address(text) && !pipeline::parsed_download_address(std::string(text))) {
        __builtin_trap();
    }
    (void)net::content_range_start(text);
    return 0;
}
