// Our __cxa_throw: every C++ throw in the process passes here (shared
// libraries too, since the executable's definition interposes theirs). It
// records the throw and passes on to the runtime's own __cxa_throw.

#include "errors/CrashReporter.h"

#include <cstdlib>
#include <dlfcn.h>
#include <cxxabi.h>
#include <typeinfo>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVAN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORVAN_ASAN 1
#endif
#ifdef ZORVAN_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {
using TCxaThrow = void (*)(void *, std::type_info *, void (*)(void *));

TCxaThrow realCxaThrow()
{
    static const TCxaThrow real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!real)
        std::abort(); // no C++ runtime below us: nothing sensible to do
    return real;
}
} // namespace

// In the runtime's own namespace, where <cxxabi.h> declares it.
namespace __cxxabiv1 {
extern "C" ZORVAN_HOOK_CODE void __cxa_throw(void *Object, std::type_info *Type,
                                                          void (*Destructor)(void *))
{
    Destructor = TCrashReporter::instance().RecordThrow(Object, Destructor);
#ifdef ZORVAN_ASAN
    // Our definition replaces the sanitizer's interceptor, which would do this.
    __asan_handle_no_return();
#endif
    realCxaThrow()(Object, Type, Destructor);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

// Referenced by TCrashReporter::Install so that linking the store always links
// this file too (a static library member nothing refers to is left out, and
// under the sanitizer runtime __cxa_throw is already defined at link time).
bool CrashReporterHookLinked()
{
    return true;
}
