#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/shell.hpp"

namespace quorvale::platform {

// For tests only, never used by the program: a shell whose pages can run a test's script. The program's
// Shell does not carry it; a test reaches it through evaluate_in_page.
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

// The shell's probe evaluates the script; a shell without one fails with AppError::Io.
inline base::Result<std::string> evaluate_in_page(Shell& shell, std::string_view label,
                                                  std::string_view script) {
    auto* probe = dynamic_cast<PageProbe*>(&shell);
    if (probe == nullptr) {
        return base::fail(base::AppError(base::AppError::Kind::Io, "the shell runs no scripts in its pages"));
    }
    return probe->evaluate(label, script);
}

}  // namespace quorvale::platform
