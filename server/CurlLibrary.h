#pragma once
// libcurl bound at the first request instead of at link time: linked, it and
// the libraries it pulls in (TLS, Kerberos, LDAP, SSH) would be loaded and
// initialised at every start, before the login dialog can appear.

#include <curl/curl.h>

#define ZORVAN_CURL_FUNCTIONS(X)                                                                        \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(easy_strerror)          \
    X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)         \
    X(multi_poll) X(multi_wakeup) X(multi_info_read) X(multi_setopt) X(easy_getinfo) X(share_init) X(share_setopt) X(slist_append)     \
    X(slist_free_all)

namespace Curl {

#define ZORVAN_CURL_POINTER(name) inline decltype(&::curl_##name) name = nullptr;
ZORVAN_CURL_FUNCTIONS(ZORVAN_CURL_POINTER)
#undef ZORVAN_CURL_POINTER

// Loads libcurl, binds the functions above and runs its global set-up, once
// per process. Throws Exception when the library or a function is missing.
void load();

} // namespace Curl
