#include "platform/TextCrc32.h"

#include <zlib.h>

namespace {

// Inlined with the block's fixed length, so that many characters convert at once.
inline void toAscii(const char16_t *source, char *ascii, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        ascii[i] = source[i] > 0x7F ? '?' : char(source[i]);
}

} // namespace

quint32 TextCRC32(QStringView text, quint32 previous)
{
    // Converted through a small buffer: no copy of a large text.
    constexpr qsizetype kBlock = 4096;
    char ascii[kBlock];
    const char16_t *source = text.utf16();
    uLong crc = previous;
    qsizetype left = text.size();
    for (; left >= kBlock; left -= kBlock, source += kBlock) {
        toAscii(source, ascii, kBlock);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(ascii), uInt(kBlock));
    }
    toAscii(source, ascii, left);
    return quint32(crc32(crc, reinterpret_cast<const Bytef *>(ascii), uInt(left)));
}
