// The libcurl functions the program calls, opening the library on the first call. Linked at start, libcurl
// and the dozen TLS, SSH, LDAP and SASL libraries it brings cost every start-up their symbol lookups, though
// only a request uses them (see base/opened_library.hpp).

#include <cstdarg>

#include "base/opened_library.hpp"

// Kept out of the program's exported symbols, so that no other library binds to these.
#pragma GCC visibility push(hidden)

// The shim defines the variadic option functions themselves.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace {

struct Libcurl {
    static constexpr const char* soname = "libcurl.so.4";
    static constexpr const char* description = "libcurl";
};

// Every option value the program passes is one integer-class word: a long, a curl_off_t, a data pointer or
// a function pointer, never a double. The 64-bit Linux calling conventions pass all of them alike, so each
// is forwarded as that word, unchanged.
using OptionWord = long;
static_assert(sizeof(OptionWord) == sizeof(void*) && sizeof(OptionWord) == sizeof(curl_off_t) &&
              sizeof(OptionWord) == sizeof(&curl_free));

}  // namespace

extern "C" {

void curl_easy_cleanup(CURL* handle) {
    QUORVALE_CALL_OPENED(Libcurl, curl_easy_cleanup, handle);
}
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    std::va_list values;
    va_start(values, info);
    const auto out = va_arg(values, void*);
    va_end(values);
    return QUORVALE_CALL_OPENED(Libcurl, curl_easy_getinfo, handle, info, out);
}
CURL* curl_easy_init(void) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_easy_init);
}
CURLcode curl_easy_perform(CURL* handle) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_easy_perform, handle);
}
void curl_easy_reset(CURL* handle) {
    QUORVALE_CALL_OPENED(Libcurl, curl_easy_reset, handle);
}
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    std::va_list values;
    va_start(values, option);
    const auto value = va_arg(values, OptionWord);
    va_end(values);
    return QUORVALE_CALL_OPENED(Libcurl, curl_easy_setopt, handle, option, value);
}
const char* curl_easy_strerror(CURLcode code) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_easy_strerror, code);
}
void curl_free(void* pointer) {
    QUORVALE_CALL_OPENED(Libcurl, curl_free, pointer);
}
CURLcode curl_global_init(long flags) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_global_init, flags);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_add_handle, multi, handle);
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_cleanup, multi);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* messages_left) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_info_read, multi, messages_left);
}
CURLM* curl_multi_init(void) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_init);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_perform, multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra_fds[], unsigned int extra_count,
                          int timeout_ms, int* ready) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_poll, multi, extra_fds, extra_count, timeout_ms, ready);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_multi_remove_handle, multi, handle);
}
CURLSHcode curl_share_cleanup(CURLSH* share) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_share_cleanup, share);
}
CURLSH* curl_share_init(void) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_share_init);
}
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    std::va_list values;
    va_start(values, option);
    const auto value = va_arg(values, OptionWord);
    va_end(values);
    return QUORVALE_CALL_OPENED(Libcurl, curl_share_setopt, share, option, value);
}
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_slist_append, list, text);
}
void curl_slist_free_all(struct curl_slist* list) {
    QUORVALE_CALL_OPENED(Libcurl, curl_slist_free_all, list);
}
CURLU* curl_url(void) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_url);
}
void curl_url_cleanup(CURLU* url) {
    QUORVALE_CALL_OPENED(Libcurl, curl_url_cleanup, url);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_url_get, url, part, text, flags);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    return QUORVALE_CALL_OPENED(Libcurl, curl_url_set, url, part, text, flags);
}

}  // extern "C"

#pragma GCC visibility pop
