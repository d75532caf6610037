/*
 * Binds each libarchive function listed in the header, and archive_errno, into the Archive
 * pointers in one go.
 */
#include "server/ArchiveLibrary.h"

#include "platform/SystemLibrary.h"

#include <mutex>

void Archive::load()
{
    static std::once_flag once;
    std::call_once(once, [] {
// Pairs a pointer's address with its exported name. If the bind throws, call_once stays unset, so
// the next load tries again.
#define ZORVAN_ARCHIVE_ENTRY(name) {reinterpret_cast<void **>(&Archive::name), "archive_" #name},
        BindSystemLibrary(ZORVAN_ARCHIVE_SONAME,
                          {ZORVAN_ARCHIVE_FUNCTIONS(ZORVAN_ARCHIVE_ENTRY){
                              reinterpret_cast<void **>(&Archive::error_number), "archive_errno"}});
#undef ZORVAN_ARCHIVE_ENTRY
    });
}
