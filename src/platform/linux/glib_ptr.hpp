/*
 * Ties GLib references, allocations and errors to C++ scope. Each smart pointer takes over one
 * reference or allocation that its holder already owns and gives it up on destruction, so a
 * borrowed pointer needs a reference of its own before it is wrapped.
 */
#pragma once

#include <gio/gio.h>

#include <memory>

namespace quorvale::platform {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
// For the boxed types that each have their own unref function.
template <auto unref>
struct UnrefWith {
    template <typename T>
    void operator()(T* value) const {
        unref(value);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GBytesPtr = std::unique_ptr<GBytes, UnrefWith<g_bytes_unref>>;
using GUriPtr = std::unique_ptr<GUri, UnrefWith<g_uri_unref>>;

// Collects a GError out-parameter and frees it when it goes.
class GErrorSlot {
public:
    // GLib expects the error location it is handed to hold null, so a slot that has already
    // collected an error must not be passed to another call.
    GError** out() { return &error_; }
    ~GErrorSlot() {
        if (error_ != nullptr) {
            g_error_free(error_);
        }
    }
    explicit operator bool() const { return error_ != nullptr; }
    const char* message() const { return error_ != nullptr ? error_->message : ""; }
    const GError* get() const { return error_; }

private:
    GError* error_ = nullptr;
};

}  // namespace quorvale::platform
