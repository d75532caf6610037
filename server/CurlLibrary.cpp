#include "server/CurlLibrary.h"

#include "platform/SystemLibrary.h"

#include <mutex>

namespace {

void bindAll()
{
#define ZORVAN_CURL_ENTRY(name) {reinterpret_cast<void **>(&Curl::name), "curl_" #name},
    BindSystemLibrary(ZORVAN_CURL_SONAME, {ZORVAN_CURL_FUNCTIONS(ZORVAN_CURL_ENTRY)});
#undef ZORVAN_CURL_ENTRY
    Curl::global_init(CURL_GLOBAL_DEFAULT);
}

} // namespace

void Curl::load()
{
    // A throwing call leaves the flag unset: the next request tries again.
    static std::once_flag once;
    std::call_once(once, bindAll);
}
