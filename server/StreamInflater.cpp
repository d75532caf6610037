#include "server/StreamInflater.h"

#include "server/CompressionUtils.h"

#include <zlib.h>

#include <vector>

namespace {
constexpr size_t kOutputBlock = 256 * 1024;
} // namespace

struct TStreamInflater::Impl {
    z_stream z{};
    Sink sink;
    std::vector<char> out = std::vector<char>(kOutputBlock);
    bool ended = false;
};

TStreamInflater::TStreamInflater(Format format, Sink sink) : d(std::make_unique<Impl>())
{
    d->sink = std::move(sink);
    const int windowBits = format == Format::Gzip ? 15 + 16 : 15;
    if (inflateInit2(&d->z, windowBits) != Z_OK)
        throw EDecompressionError(QStringLiteral("Decompression error: cannot initialise zlib"));
}

TStreamInflater::~TStreamInflater()
{
    inflateEnd(&d->z);
}

void TStreamInflater::Feed(const char *data, qsizetype size)
{
    z_stream &z = d->z;
    while (size > 0 && !d->ended) {
        const qsizetype chunk = qMin<qsizetype>(size, 1 << 30);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(chunk);
        data += chunk;
        size -= chunk;
        do {
            z.next_out = reinterpret_cast<Bytef *>(d->out.data());
            z.avail_out = uInt(d->out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw EDecompressionError(QStringLiteral("Decompression error: ") +
                                          QString::fromLatin1(z.msg ? z.msg : "data error"));
            const qsizetype produced = qsizetype(d->out.size() - z.avail_out);
            if (produced > 0)
                d->sink(d->out.data(), produced);
            d->ended = rc == Z_STREAM_END;
        } while (!d->ended && (z.avail_in > 0 || z.avail_out == 0));
    }
}

void TStreamInflater::Finish()
{
    if (!d->ended)
        throw EDecompressionError(QStringLiteral("Decompression error: unexpected end of data"));
}
