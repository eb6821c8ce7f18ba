/*
 * Opens shared libraries and finds their functions at run time. Both lookups return a non-null
 * pointer or end the process through cannot_load, so callers need no null check.
 */
#include "base/opened_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvale::base {
namespace {

[[noreturn]] void cannot_load(const char* description, const char* reason) {
    std::fprintf(stderr, "Quorvale cannot load %s (%s); reinstall the program's package.\n", description,
                 reason);
    std::abort();
}

}  // namespace

void* open_library_or_stop(const char* soname, const char* description) {
    // RTLD_NOW resolves the library's undefined functions here, so an incomplete installation
    // fails at opening and not in a later call.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        cannot_load(description, reason != nullptr ? reason : soname);
    }
    return library;
}

void* library_symbol_or_stop(void* library, const char* soname, const char* description, const char* name) {
    ::dlerror();
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        cannot_load(description, (std::string(soname) + " has no " + name).c_str());
    }
    return symbol;
}

}  // namespace quorvale::base
