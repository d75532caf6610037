#pragma once
// libarchive bound at the first extraction (see platform/SystemLibrary.h):
// it and the libraries it pulls in are not needed to show the login dialog.

#include <archive.h>
#include <archive_entry.h>

#define ZORVAN_ARCHIVE_FUNCTIONS(X)                                                                     \
    X(entry_filetype) X(entry_hardlink) X(entry_pathname) X(entry_pathname_utf8) X(entry_set_pathname) \
    X(entry_size) X(entry_symlink) X(error_string) X(read_data_block) X(read_free)            \
    X(read_new) X(read_next_header) X(read_open_filename) X(read_support_format_7zip) X(write_close)    \
    X(write_data_block) X(write_disk_new) X(write_disk_set_options) X(write_finish_entry)              \
    X(write_free) X(write_header)

namespace Archive {

#define ZORVAN_ARCHIVE_POINTER(name) inline decltype(&::archive_##name) name = nullptr;
ZORVAN_ARCHIVE_FUNCTIONS(ZORVAN_ARCHIVE_POINTER)
#undef ZORVAN_ARCHIVE_POINTER
// archive_errno: "errno" is a macro.
inline decltype(&::archive_errno) error_number = nullptr;

// Loads libarchive and binds the functions above, once per process. Throws
// Exception when the library or a function is missing.
void load();

} // namespace Archive
