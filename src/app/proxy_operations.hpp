#pragma once

#include <vector>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "records/records.hpp"

// Settings › Network: saving the proxy choice, its status and the connection test.
namespace quorvale::app {

// Checks the address, username, bypass list and password (each refusal is "invalid_proxy" with its
// sentence, before anything is stored), stores a given password, saves the settings and sends the status,
// then applies the saved choice, also when the save failed. The settings after the change, or the error.
base::Result<records::Settings> set_proxy(AppCore& core, const records::ProxyInput& input);

// The saved mode with the system proxy read afresh (the cache then holds this reading) and whether a
// proxy password is stored; a key-store failure counts as none.
records::ProxyStatus proxy_status(AppCore& core);

// The connection test over a transport of its own: one check per service in the core's table order.
// Stored keys and the proxy password are removed from every error text.
base::Result<std::vector<records::ProxyCheck>> test_proxy_services(AppCore& core);

}  // namespace quorvale::app
