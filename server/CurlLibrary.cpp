#include "server/CurlLibrary.h"

#include "platform/Exceptions.h"

#include <dlfcn.h>

#include <mutex>

namespace {

void *openLibrary()
{
    void *library = dlopen(ZORVAN_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Exception(QStringLiteral("Cannot load ") + QString::fromUtf8(ZORVAN_CURL_SONAME) + QStringLiteral(": ")
                        + QString::fromLocal8Bit(dlerror()));
    return library;
}

template <class Function>
void bind(void *Library, Function &Pointer, const char *Name)
{
    Pointer = reinterpret_cast<Function>(dlsym(Library, Name));
    if (!Pointer)
        throw Exception(QStringLiteral("Cannot find ") + QString::fromLatin1(Name) + QStringLiteral(" in ")
                        + QString::fromUtf8(ZORVAN_CURL_SONAME));
}

void bindAll()
{
    void *library = openLibrary();
#define ZORVAN_CURL_BIND(name) bind(library, Curl::name, "curl_" #name);
    ZORVAN_CURL_FUNCTIONS(ZORVAN_CURL_BIND)
#undef ZORVAN_CURL_BIND
    Curl::global_init(CURL_GLOBAL_DEFAULT);
}

} // namespace

void Curl::load()
{
    // A throwing call leaves the flag unset: the next request tries again.
    static std::once_flag once;
    std::call_once(once, bindAll);
}
