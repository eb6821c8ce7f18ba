// The libzip functions the program calls, opening the library on the first call. Linked at start, libzip
// brings libcrypto, whose thousands of symbol lookups every start-up paid, though only a share package
// uses it (see base/opened_library.hpp).

#include "base/opened_library.hpp"

// Kept out of the program's exported symbols, so that no other library binds to these.
#pragma GCC visibility push(hidden)

// The header would give each function default visibility.
#define ZIP_EXTERN
#include <zip.h>

namespace {

// Names the library for the macro; each forwarder below passes this type, so they all share one
// opened library.
struct Libzip {
    // The number is libzip's binary interface version, so it has to agree with the zip.h compiled
    // against: nothing at link time checks the two.
    static constexpr const char* soname = "libzip.so.4";
    static constexpr const char* description = "libzip";
};

}  // namespace

extern "C" {

// Callers include zip.h as usual and link to these definitions, which share its names and C
// linkage. When closing fails the archive is still the caller's, to be given to zip_discard.
int zip_close(zip_t* archive) {
    return QUORVALE_CALL_OPENED(Libzip, zip_close, archive);
}
void zip_discard(zip_t* archive) {
    QUORVALE_CALL_OPENED(Libzip, zip_discard, archive);
}
void zip_error_fini(zip_error_t* error) {
    QUORVALE_CALL_OPENED(Libzip, zip_error_fini, error);
}
void zip_error_init(zip_error_t* error) {
    QUORVALE_CALL_OPENED(Libzip, zip_error_init, error);
}
void zip_error_set(zip_error_t* error, int zip_code, int system_code) {
    QUORVALE_CALL_OPENED(Libzip, zip_error_set, error, zip_code, system_code);
}
// The text belongs to the error object, so it must be used before zip_error_fini.
const char* zip_error_strerror(zip_error_t* error) {
    return QUORVALE_CALL_OPENED(Libzip, zip_error_strerror, error);
}
zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
    return QUORVALE_CALL_OPENED(Libzip, zip_error_to_data, error, data, length);
}
// Success hands the source to the archive; after a failure the caller still owns it and releases
// it with zip_source_free.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
    return QUORVALE_CALL_OPENED(Libzip, zip_file_add, archive, name, source, flags);
}
// Time comes before date, and both are 16 bits wide, so swapping them would compile. In DOS
// packing 10:30:20 is 10<<11 | 30<<5 | 10 = 21450, seconds being halved.
int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
    return QUORVALE_CALL_OPENED(Libzip, zip_file_set_dostime, archive, index, time, date, flags);
}
int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t system, zip_uint32_t attributes) {
    return QUORVALE_CALL_OPENED(Libzip, zip_file_set_external_attributes, archive, index, flags, system,
                                attributes);
}
zip_error_t* zip_get_error(zip_t* archive) {
    return QUORVALE_CALL_OPENED(Libzip, zip_get_error, archive);
}
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return QUORVALE_CALL_OPENED(Libzip, zip_open_from_source, source, flags, error);
}
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
    return QUORVALE_CALL_OPENED(Libzip, zip_set_file_compression, archive, index, method, level);
}
// With free_data zero the bytes must outlive the source; otherwise libzip releases them with
// free(), so they must come from malloc.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int free_data) {
    return QUORVALE_CALL_OPENED(Libzip, zip_source_buffer, archive, data, length, free_data);
}
void zip_source_free(zip_source_t* source) {
    QUORVALE_CALL_OPENED(Libzip, zip_source_free, source);
}
zip_source_t* zip_source_function(zip_t* archive, zip_source_callback callback, void* user_data) {
    return QUORVALE_CALL_OPENED(Libzip, zip_source_function, archive, callback, user_data);
}
// Needs no archive, unlike zip_source_function, so it can make the source that
// zip_open_from_source opens; failures go to the error argument.
zip_source_t* zip_source_function_create(zip_source_callback callback, void* user_data, zip_error_t* error) {
    return QUORVALE_CALL_OPENED(Libzip, zip_source_function_create, callback, user_data, error);
}
void zip_stat_init(zip_stat_t* stat) {
    QUORVALE_CALL_OPENED(Libzip, zip_stat_init, stat);
}

}  // extern "C"

#pragma GCC visibility pop
