#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/asset_scope.hpp"
#include "platform/page_router.hpp"
#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::platform {

// The desktop shell on GTK 3 and WebKitGTK 4.1: each window a GtkWindow holding one WebKitWebView. Pages
// come from the embedded asset table over the "quorvale" URI scheme, with the policy as a response header;
// single local files the core admits come over the "asset" scheme; commands arrive through the "quorvale"
// script message handler and answers and events go back through the injected bridge, in order per window.
//
// Threading: as each part of Shell says. Every GTK and WebKit object is touched on the main thread only (the
// thread that built the shell and runs its loop); other threads reach it through the main queue. The window
// map and the router belong to the main thread and have no lock.
class GtkShellBuilder final : public ShellBuilder {
public:
    base::Result<ShellHandle> build(ShellConfig config) override;
    int run(const ShellHandle& app) override;
};

// The address of a page in the program's own origin: "quorvale://localhost/" + the page's address.
std::string page_address(std::string_view page);
// The address under which a page loads a local file that the core admitted.
std::string asset_address(const std::filesystem::path& file);

}  // namespace quorvale::platform
