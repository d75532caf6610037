// The version block of the executable. Compiled straight into each executable
// (not through a static library, whose unreferenced objects the linker drops);
// the numbers come from the project version in CMake.

#include "loader/VersionBlock.h"

#ifndef ZORVAN_VERSION_MAJOR
#error "ZORVAN_VERSION_MAJOR/MINOR/RELEASE/BUILD must be defined by the build"
#endif

#define ZORVAN_STR2(x) #x
#define ZORVAN_STR(x) ZORVAN_STR2(x)
#define ZORVAN_VERSION_TEXT                                                                        \
    ZORVAN_STR(ZORVAN_VERSION_MAJOR)                                                               \
    "." ZORVAN_STR(ZORVAN_VERSION_MINOR) "." ZORVAN_STR(ZORVAN_VERSION_RELEASE) "." ZORVAN_STR(   \
        ZORVAN_VERSION_BUILD)

#define ZORVAN_VERSION_STRINGS                                                                     \
    "FileDescription\0Zorvan loader\0"                                                             \
    "FileVersion\0" ZORVAN_VERSION_TEXT "\0"                                                       \
    "InternalName\0zorvan\0"                                                                       \
    "OriginalFilename\0zorvan\0"                                                                   \
    "ProductName\0Zorvan\0"                                                                        \
    "ProductVersion\0" ZORVAN_VERSION_TEXT "\0"

namespace {

struct Block {
    VersionBlock::Header header;
    char strings[sizeof(ZORVAN_VERSION_STRINGS)]; // the literal's own zero is not counted
};

// 0x0409 (U.S. English) with code page 1252, the system's 8-bit code page.
__attribute__((used, section(".zorvan_version"), aligned(8))) const Block versionBlock = {
    {{'Z', 'V', 'E', 'R', 'S', 'N', '0', '1'},
     ZORVAN_VERSION_MAJOR,
     ZORVAN_VERSION_MINOR,
     ZORVAN_VERSION_RELEASE,
     ZORVAN_VERSION_BUILD,
     0x0409,
     1252,
     sizeof(ZORVAN_VERSION_STRINGS) - 1},
    ZORVAN_VERSION_STRINGS};

} // namespace
