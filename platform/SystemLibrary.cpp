/*
 * Resolves every listed symbol into a local list first and writes the callers' pointers only after
 * all are found.
 */
#include "platform/SystemLibrary.h"

#include "platform/Exceptions.h"

#include <dlfcn.h>

#include <vector>

void BindSystemLibrary(const char *Soname, std::initializer_list<TSystemFunction> Functions)
{
    // RTLD_NOW resolves the library's own symbols at open; the handle is not closed on success, so
    // bound pointers stay valid.
    void *library = dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Exception(QStringLiteral("Cannot load ") + QString::fromUtf8(Soname) + QStringLiteral(": ")
                        + QString::fromLocal8Bit(dlerror()));
    std::vector<void *> found;
    found.reserve(Functions.size());
    for (const TSystemFunction &function : Functions) {
        void *address = dlsym(library, function.Symbol);
        if (!address) {
            // A failed lookup releases the library again.
            dlclose(library);
            throw Exception(QStringLiteral("Cannot find ") + QString::fromLatin1(function.Symbol)
                            + QStringLiteral(" in ") + QString::fromUtf8(Soname));
        }
        found.push_back(address);
    }
    auto address = found.begin();
    for (const TSystemFunction &function : Functions)
        *function.Pointer = *address++;
}
