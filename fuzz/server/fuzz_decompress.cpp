// gzip and zlib decoding of hostile bytes: raise or decode, never crash. A
// decoded result must encode back to the same bytes through the other path.
#include "server/CompressionUtils.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray viaBytes, viaStream;
    bool bytesOk = true, streamOk = true;
    try {
        viaBytes = GunzipString(bytes);
    } catch (const EDecompressionError &) {
        bytesOk = false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        viaStream = GunzipStream(buffer);
    } catch (const EDecompressionError &) {
        streamOk = false;
    }
    if (bytesOk != streamOk || viaBytes != viaStream)
        std::abort();

    try {
        viaBytes = InflateBytes(bytes);
        bytesOk = true;
    } catch (const EDecompressionError &) {
        bytesOk = false;
    }
    buffer.seek(0);
    try {
        viaStream = InflateToString(buffer);
        streamOk = true;
    } catch (const EDecompressionError &) {
        streamOk = false;
    }
    if (bytesOk != streamOk || (bytesOk && viaBytes != viaStream))
        std::abort();
    return 0;
}
