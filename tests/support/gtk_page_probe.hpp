#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/shell.hpp"

namespace quorvale::testing {

// Runs a function body in the window's page of the GTK shell, as its probe does (below), and answers the
// value as JSON text.
base::Result<std::string> evaluate_in_page(platform::Shell& shell, std::string_view label,
                                           std::string_view script);

// A shell's pages as a test drives them: a script run in a window's page. The program has none: a test
// makes the probe of the shell it runs.
//
// Threading: evaluate may be called from any thread and waits for the answer, turning the main loop while
// it waits when called on the main thread.
class PageProbe {
public:
    virtual ~PageProbe() = default;

    // Runs a function body in the window's page (its `return` value, awaited when a promise) and answers the
    // value as JSON text, or the script's error as AppError::Io.
    virtual base::Result<std::string> evaluate(std::string_view label, std::string_view script) = 0;
};

// The probe of the GTK shell's pages, which must outlive it: the script runs in the window's web view,
// started on the main thread. A script that can no longer answer, because its view went with the shell,
// answers that the shell has stopped, so that no thread is left waiting for it.
std::unique_ptr<PageProbe> gtk_page_probe(platform::Shell& shell);

}  // namespace quorvale::testing
