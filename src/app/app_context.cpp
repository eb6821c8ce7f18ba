/*
 * Fills a fresh context field by field from compiled-in constants and functions, taking only the
 * page assets from its caller, so it has no failure result to report.
 */
#include "app/app_context.hpp"

#include "app/security_policy.hpp"
#include "app/window_set.hpp"
#include "base/app_identity.hpp"

namespace quorvale::app {

platform::AppContext generate_app_context(platform::WebAssetTable assets) {
    platform::AppContext context;
    context.product_name = std::string(base::product_name);
    context.version = std::string(base::program_version);
    context.identifier = std::string(base::application_identifier);
    // Kept in a variable so that begin and end belong to the same set.
    const auto windows = window_set();
    context.windows.assign(windows.begin(), windows.end());
    context.assets = assets;
    context.content_security_policy = std::string(content_security_policy);
    context.capability = platform::WindowCapability(window_capability_grants());
    return context;
}

}  // namespace quorvale::app
