// The PulseAudio client functions the program calls, opening the library on the first call. Linked at
// start, libpulse and the ten sound-file and codec libraries it brings cost every start-up their symbol
// lookups, though only a recording uses them (see base/opened_library.hpp).

#include "base/opened_library.hpp"

// Kept out of the program's exported symbols, so that no other library binds to these.
#pragma GCC visibility push(hidden)

#include <pulse/pulseaudio.h>

namespace {

// Tells the macro which library a call belongs to. The soname carries the interface number, so the
// library that programs run with is enough and no development files are needed.
struct Libpulse {
    static constexpr const char* soname = "libpulse.so.0";
    static constexpr const char* description = "libpulse";
};

}  // namespace

extern "C" {

// These definitions take the place of the library's own at link time, so callers use the ordinary
// header. They have C linkage and the header's signatures; a differing parameter list would not
// compile beside its declaration. A further function of the library needs a definition here before
// the program can call it.
int pa_context_connect(pa_context* context, const char* server, pa_context_flags_t flags,
                       const pa_spawn_api* api) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_connect, context, server, flags, api);
}
void pa_context_disconnect(pa_context* context) {
    QUORVALE_CALL_OPENED(Libpulse, pa_context_disconnect, context);
}
int pa_context_errno(const pa_context* context) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_errno, context);
}
// The callback is handed over unchanged, and the library later calls it directly, not through this
// file. The returned operation is a reference that the caller must release.
pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_get_server_info, context, callback, userdata);
}
pa_operation* pa_context_get_sink_info_by_name(pa_context* context, const char* name,
                                               pa_sink_info_cb_t callback, void* userdata) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_get_sink_info_by_name, context, name, callback,
                                userdata);
}
pa_operation* pa_context_get_source_info_by_name(pa_context* context, const char* name,
                                                 pa_source_info_cb_t callback, void* userdata) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_get_source_info_by_name, context, name, callback,
                                userdata);
}
pa_context_state_t pa_context_get_state(const pa_context* context) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_get_state, context);
}
// Returns null on failure, which PulseConnection::open checks before it uses the context.
pa_context* pa_context_new(pa_mainloop_api* api, const char* name) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_context_new, api, name);
}
// A null callback removes the one set before, which the destructors rely on.
void pa_context_set_state_callback(pa_context* context, pa_context_notify_cb_t callback, void* userdata) {
    QUORVALE_CALL_OPENED(Libpulse, pa_context_set_state_callback, context, callback, userdata);
}
void pa_context_unref(pa_context* context) {
    QUORVALE_CALL_OPENED(Libpulse, pa_context_unref, context);
}
// Returns its own argument, so that the call can stand inside pa_timeval_add.
struct timeval* pa_gettimeofday(struct timeval* time) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_gettimeofday, time);
}
// Stops the callback but keeps the caller's reference, so pa_operation_unref must still follow.
void pa_operation_cancel(pa_operation* operation) {
    QUORVALE_CALL_OPENED(Libpulse, pa_operation_cancel, operation);
}
void pa_operation_unref(pa_operation* operation) {
    QUORVALE_CALL_OPENED(Libpulse, pa_operation_unref, operation);
}
// Not zero means valid, unlike the calls here that report failure by a negative number.
int pa_sample_spec_valid(const pa_sample_spec* spec) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_sample_spec_valid, spec);
}
int pa_stream_connect_record(pa_stream* stream, const char* device, const pa_buffer_attr* attributes,
                             pa_stream_flags_t flags) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_connect_record, stream, device, attributes, flags);
}
// A cork of 0 starts the flow and 1 pauses it. The outcome comes only through the callback.
pa_operation* pa_stream_cork(pa_stream* stream, int cork, pa_stream_success_cb_t callback, void* userdata) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_cork, stream, cork, callback, userdata);
}
int pa_stream_disconnect(pa_stream* stream) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_disconnect, stream);
}
// The result belongs to the stream and must not be freed or kept beyond it; connect copies the one
// number it needs.
const pa_buffer_attr* pa_stream_get_buffer_attr(pa_stream* stream) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_get_buffer_attr, stream);
}
// Discards the piece that pa_stream_peek last showed, so the two calls go in pairs.
int pa_stream_drop(pa_stream* stream) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_drop, stream);
}
pa_stream_state_t pa_stream_get_state(const pa_stream* stream) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_get_state, stream);
}
pa_stream* pa_stream_new(pa_context* context, const char* name, const pa_sample_spec* spec,
                         const pa_channel_map* map) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_new, context, name, spec, map);
}
// Has three outcomes besides failure: data with its size, a null pointer with a size for a hole,
// and a null pointer with size 0 for an empty buffer.
int pa_stream_peek(pa_stream* stream, const void** data, size_t* size) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_peek, stream, data, size);
}
size_t pa_stream_readable_size(const pa_stream* stream) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_stream_readable_size, stream);
}
void pa_stream_set_overflow_callback(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata) {
    QUORVALE_CALL_OPENED(Libpulse, pa_stream_set_overflow_callback, stream, callback, userdata);
}
void pa_stream_set_read_callback(pa_stream* stream, pa_stream_request_cb_t callback, void* userdata) {
    QUORVALE_CALL_OPENED(Libpulse, pa_stream_set_read_callback, stream, callback, userdata);
}
void pa_stream_set_state_callback(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata) {
    QUORVALE_CALL_OPENED(Libpulse, pa_stream_set_state_callback, stream, callback, userdata);
}
void pa_stream_unref(pa_stream* stream) {
    QUORVALE_CALL_OPENED(Libpulse, pa_stream_unref, stream);
}
// The text belongs to the library; callers copy it into a string and never free it.
const char* pa_strerror(int error) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_strerror, error);
}
// Comes after pa_threaded_mainloop_stop if the loop was running, and after the last use of the
// context built on it.
void pa_threaded_mainloop_free(pa_threaded_mainloop* loop) {
    QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_free, loop);
}
// The table holds pointers straight into the library, so time_new and time_free, which
// PulseConnection::wait calls through it, need no definition here.
pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop* loop) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_get_api, loop);
}
// Not for use on the loop's own thread, where callbacks already run with the lock held.
void pa_threaded_mainloop_lock(pa_threaded_mainloop* loop) {
    QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_lock, loop);
}
pa_threaded_mainloop* pa_threaded_mainloop_new(void) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_new);
}
// With 0 for wait_for_accept, as PulseConnection::signal passes, it returns at once; otherwise it
// would block until the woken thread accepts.
void pa_threaded_mainloop_signal(pa_threaded_mainloop* loop, int wait_for_accept) {
    QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_signal, loop, wait_for_accept);
}
int pa_threaded_mainloop_start(pa_threaded_mainloop* loop) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_start, loop);
}
// Waits for the loop's thread to end, so the caller must not hold the lock.
void pa_threaded_mainloop_stop(pa_threaded_mainloop* loop) {
    QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_stop, loop);
}
void pa_threaded_mainloop_unlock(pa_threaded_mainloop* loop) {
    QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_unlock, loop);
}
// Needs the lock held: it lets go while asleep and takes it again before returning.
void pa_threaded_mainloop_wait(pa_threaded_mainloop* loop) {
    QUORVALE_CALL_OPENED(Libpulse, pa_threaded_mainloop_wait, loop);
}
// Changes the time in place and returns the same pointer.
struct timeval* pa_timeval_add(struct timeval* time, pa_usec_t microseconds) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_timeval_add, time, microseconds);
}
size_t pa_usec_to_bytes(pa_usec_t microseconds, const pa_sample_spec* spec) {
    return QUORVALE_CALL_OPENED(Libpulse, pa_usec_to_bytes, microseconds, spec);
}

}  // extern "C"

#pragma GCC visibility pop
