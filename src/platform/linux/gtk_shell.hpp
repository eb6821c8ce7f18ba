#pragma once

#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"

namespace quorvale::platform {

// The desktop shell on GTK 3 and WebKitGTK 4.1: each window a GtkWindow holding one WebKitWebView. Pages
// come from the embedded asset table over the "quorvale" URI scheme, with the policy as a response header,
// and single local files the core admits over the "asset" scheme (gtk_page_schemes.hpp); commands arrive
// through the "quorvale" script message handler and answers and events go back through the injected
// bridge, in order per window; the pages' own shell commands are carried out by gtk_shell_commands.hpp.
//
// Threading: as each part of Shell says. Every GTK and WebKit object is touched on the main thread only (the
// thread that built the shell and runs its loop); other threads reach it through the main queue. The window
// map and the router belong to the main thread and have no lock.
class GtkShellBuilder final : public ShellBuilder {
public:
    base::Result<ShellHandle> build(ShellConfig config) override;
    int run(const ShellHandle& app) override;
};

}  // namespace quorvale::platform
