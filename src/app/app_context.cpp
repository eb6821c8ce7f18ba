#include "app/app_context.hpp"

#include "base/app_identity.hpp"
#include "app/window_set.hpp"

namespace quorvale::app {

platform::AppContext generate_app_context() {
    platform::AppContext context;
    context.product_name = std::string(product_name);
    context.version = std::string(program_version);
    context.identifier = std::string(application_identifier);
    const auto windows = window_set();
    context.windows.assign(windows.begin(), windows.end());
    return context;
}

}  // namespace quorvale::app
