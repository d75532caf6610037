#pragma once
// Layout of the version block that the executable carries in an ELF section of
// its own, in place of a version resource. Written by VersionBlock.cpp, read
// back from the file by TExeVersion.
//
// The block is the header below followed by `stringsSize` bytes of string
// table: "name\0value\0" pairs, back to back. All numbers are in the byte
// order of the machine that built the file.

#include <cstdint>

namespace VersionBlock {

inline constexpr char kSectionName[] = ".zorvan_version";
inline constexpr char kMagic[8] = {'Z', 'V', 'E', 'R', 'S', 'N', '0', '1'};

struct Header {
    char magic[8];
    std::uint16_t major;
    std::uint16_t minor;
    std::uint16_t release;
    std::uint16_t build;
    // The translation entry: the string table's language and code page.
    std::uint16_t language;
    std::uint16_t codePage;
    std::uint32_t stringsSize;
};
static_assert(sizeof(Header) == 24, "the block layout is part of the file format");

} // namespace VersionBlock
