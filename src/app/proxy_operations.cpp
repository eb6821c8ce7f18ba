/*
 * Saves the proxy choice, reports its status and runs the connection test. A change passes through
 * one check that yields normalised values, then the password goes to the key store, the rest to
 * the settings, and the core applies the result. The status and the test read the same key store
 * and the core's proxy state, and neither changes the settings.
 */
#include "app/proxy_operations.hpp"

#include <expected>
#include <optional>
#include <string>

#include "base/failure.hpp"
#include "net/proxy/proxy_input.hpp"
#include "net/proxy/proxy_messages.hpp"
#include "net/proxy/proxy_settings.hpp"
#include "storage/settings_update.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {
namespace {

base::AppError invalid_proxy(std::string sentence) {
    return base::AppError(base::AppError::Kind::InvalidProxy, std::move(sentence));
}

// The values to save: the address in normal form, the trimmed username and the joined bypass list.
struct CheckedProxy {
    std::string url;
    std::string username;
    std::string bypass;
};

// Gives the normalised values or the sentence of the first refusal, in the order address,
// username, bypass list, password. The password is only checked, since it goes to the key store
// and not into the settings.
std::expected<CheckedProxy, std::string> check_proxy_input(const records::ProxyInput& input) {
    CheckedProxy checked;
    const std::string_view url = text::trim(input.url);
    // A non-blank address is checked in every mode, so a bad one is refused even when the mode
    // does not use it. A blank one, such as two spaces, is refused in manual mode and saved as
    // empty in the others.
    if (!url.empty()) {
        auto normal = TRY(net::validate_proxy_url(url));
        checked.url = std::move(normal);
    } else if (input.mode == records::ProxyMode::manual) {
        return base::fail(std::string(net::proxy_message::address_missing));
    }
    auto username = TRY(net::validate_proxy_text(input.username, net::max_proxy_username_bytes));
    checked.username = std::move(username);
    auto bypass = TRY(net::validate_proxy_bypass(input.bypass));
    checked.bypass = std::move(bypass);
    if (input.password) {
        TRY(net::validate_proxy_password(*input.password));
    }
    return checked;
}

}  // namespace

base::Result<records::Settings> set_proxy(AppCore& core, const records::ProxyInput& input) {
    auto checked = check_proxy_input(input);
    if (!checked) {
        return base::fail(invalid_proxy(std::move(checked.error())));
    }
    // No password in the input leaves the stored one alone. A key-store failure returns here, with
    // the settings unchanged and nothing applied.
    if (input.password) {
        TRY(core.keys->set_proxy_password(*input.password));
    }
    auto saved = core.update_settings([&](storage::StoredSettings& settings) {
        return storage::update_settings_proxy(settings, input.mode, checked->url, checked->username,
                                              checked->bypass);
    });
    // The save's result is not tested first: a new password may already be stored by now, even if
    // the save failed.
    core.apply_proxy();
    return saved;
}

records::ProxyStatus proxy_status(AppCore& core) {
    const std::shared_ptr<const net::SystemProxy> system = net::cached_system_proxy(*core.proxy, true);
    auto password = core.keys->get_proxy_password();
    // Two tests in one: the read succeeded, and it found a password.
    const bool password_set = password && password->has_value();
    return net::system_proxy_display(*system, core.settings().proxyMode, password_set);
}

base::Result<std::vector<records::ProxyCheck>> test_proxy_services(AppCore& core) {
    std::vector<std::string> keys;
    for (const base::Provider provider :
         {base::Provider::openai, base::Provider::anthropic, base::Provider::openai_writing}) {
        // A provider without a key, or whose key cannot be read, is skipped, so the list may be
        // empty and the test still runs.
        if (auto key = core.keys->get_key(provider); key && *key) {
            keys.push_back(std::move(**key));
        }
    }
    return net::run_proxy_test(core.proxy, std::move(keys), core.proxy_test_services, core.proxy_test_tls);
}

}  // namespace quorvale::app
