/*
 * Reads, stores and removes provider keys through the core's key store and reports only which ones
 * exist. Storing and removing both end in the same step, which turns the result of the change into
 * a fresh status.
 */
#include "app/key_operations.hpp"

#include "base/failure.hpp"
#include "storage/api_key_check.hpp"

namespace quorvale::app {
namespace {

base::Result<records::ApiKeyStatus> status_after(AppCore& core,
                                                 base::Result<storage::KeyFileChange> changed) {
    if (!changed) {
        return base::fail(std::move(changed.error()));
    }
    // The change is already made here, so an error from this read does not mean that the key was
    // left as it was.
    auto status = api_key_status(core);
    if (status && changed->damaged_file_kept) {
        status->damagedFileKept = changed->damaged_file_kept->string();
    }
    return status;
}

}  // namespace

base::Result<records::ApiKeyStatus> api_key_status(AppCore& core) {
    records::ApiKeyStatus status;
    for (auto [provider, flag] : {std::pair{base::Provider::openai, &status.openai},
                                  std::pair{base::Provider::anthropic, &status.anthropic},
                                  std::pair{base::Provider::openai_writing, &status.openai_writing}}) {
        // A missing key is an empty optional and gives false; only a failed read leaves the
        // function early.
        auto key = TRY(core.keys->get_key(provider));
        *flag = key.has_value();
    }
    // Read after the keys, whose reading loads the sealing key.
    if ((status.openai || status.anthropic || status.openai_writing) && core.keys->sealed_in_key_file()) {
        status.sealedInKeyFile = true;
    }
    return status;
}

base::Result<records::ApiKeyStatus> set_api_key(AppCore& core, base::Provider provider,
                                                std::string_view key) {
    // A refused key returns here, before set_key is called.
    auto accepted = TRY(storage::validate_api_key(key));
    return status_after(core, core.keys->set_key(provider, accepted));
}

base::Result<records::ApiKeyStatus> clear_api_key(AppCore& core, base::Provider provider) {
    return status_after(core, core.keys->clear_key(provider));
}

}  // namespace quorvale::app
