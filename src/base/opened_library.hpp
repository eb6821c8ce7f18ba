#pragma once

#include <utility>

namespace quorvale::base {

// Shared libraries that the program opens at their first use instead of linking them, so that a start-up
// pays no symbol lookups for libraries only some tasks need. Each is a dependency of the package: one
// that cannot be opened, or lacks a function, is a broken installation, reported on standard error
// before the program stops.
//
// A library is named by a type with `static constexpr const char* soname` and `description` (what the
// report calls it). Its functions are defined, with hidden visibility, by the program itself, each
// forwarding to the library's own:
//
//     int av_frame_get_buffer(AVFrame* frame, int align) {
//         return QUORVALE_CALL_OPENED(Avutil, av_frame_get_buffer, frame, align);
//     }
//
// Threads: any; the library is opened and each function looked up once, on its first call.

// The library's handle, open until the process ends; stops the program when it cannot be opened.
void* open_library_or_stop(const char* soname, const char* description);
// The library's function of that name; stops the program when it has none.
void* library_symbol_or_stop(void* library, const char* soname, const char* description, const char* name);

template <typename Library>
void* opened_library() {
    static void* const handle = open_library_or_stop(Library::soname, Library::description);
    return handle;
}

// Calls the library's own function of the type of Declared, looked up once.
template <typename Library, auto Declared, typename... Arguments>
decltype(auto) call_opened(const char* name, Arguments&&... arguments) {
    static const auto function = reinterpret_cast<decltype(Declared)>(
        library_symbol_or_stop(opened_library<Library>(), Library::soname, Library::description, name));
    return function(std::forward<Arguments>(arguments)...);
}

}  // namespace quorvale::base

// The name is the function's own, so that the one looked up cannot differ from the one declared.
#define QUORVALE_CALL_OPENED(Library, function, ...) \
    ::quorvale::base::call_opened<Library, &function>(#function __VA_OPT__(, ) __VA_ARGS__)
