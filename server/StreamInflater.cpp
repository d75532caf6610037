/*
 * Decodes a gzip or zlib stream incrementally with zlib. Impl holds the z_stream and is in one of
 * two modes: sink mode, with a reused block handed to the callback, or buffer mode, with one
 * growing buffer bounded by maxSize. In Feed, window() supplies the output space for each inflate
 * call and produced() commits what was written. Calls run: construct, optionally Reserve, Feed any
 * number of times, then Finish or TakeBuffer.
 */
#include "server/StreamInflater.h"

#include "server/CompressionUtils.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {
// The block is allocated once in the sink constructor and reused for every inflate call, so memory
// in sink mode stays at 256 KiB.
constexpr qsizetype kSinkBlock = 256 * 1024;
constexpr qsizetype kBufferStep = 32768;
// Capping each step at 1 GiB keeps the cast to uInt from truncating sizes larger than 4 GiB.
constexpr qsizetype kMaxZlibChunk = qsizetype(1) << 30; // avail_in and avail_out are 32-bit
} // namespace

struct TStreamInflater::Impl {
    z_stream z{};
    Sink sink;
    // Buffer mode: decoded straight into out, never beyond maxSize + 1 bytes.
    QByteArray out;
    qsizetype maxSize = 0;
    std::vector<char> block;
    bool ended = false;

    // One byte beyond the limit shows that the data exceed it.
    qsizetype roomLimit() const { return maxSize + 1; }

    // Where the next output goes and how much fits.
    std::pair<char *, qsizetype> window()
    {
        if (sink)
            return {block.data(), qsizetype(block.size())};
        // The buffer grows only when less than 32768 bytes are free. It at least doubles, and is
        // capped at maxSize + 1. For example, with maxSize 100 and an empty buffer, it reserves
        // min(max(0, 32768), 101) = 101.
        if (out.capacity() - out.size() < kBufferStep)
            out.reserve(std::min(std::max<qsizetype>(out.capacity() * 2, out.size() + kBufferStep), roomLimit()));
        const qsizetype before = out.size();
        // The whole capacity is exposed so zlib can write into it. produced() shrinks the buffer
        // back to what was actually written.
        out.resize(out.capacity());
        return {out.data() + before, out.capacity() - before};
    }

    void produced(char *at, qsizetype count, qsizetype room)
    {
        if (sink) {
            if (count > 0)
                sink(at, count);
            return;
        }
        // Removes the unused tail. For example, with size 1000 before the call, 32768 bytes
        // available and 500 written, the size becomes 1000 + 32768 - 32768 + 500 = 1500.
        out.resize(out.size() - (room - count));
        if (out.size() > maxSize)
            throw EDecompressionError(QStringLiteral("Decompression error: the decoded data exceed %1 bytes").arg(maxSize));
    }
};

static int windowBits(TStreamInflater::Format format)
{
    // Adding 16 to the 15-bit window makes zlib expect a gzip header and trailer; plain 15 expects
    // a zlib header.
    return format == TStreamInflater::Format::Gzip ? 15 + 16 : 15;
}

TStreamInflater::TStreamInflater(Format format, Sink sink) : d(std::make_unique<Impl>())
{
    d->sink = std::move(sink);
    d->block.resize(kSinkBlock);
    if (inflateInit2(&d->z, windowBits(format)) != Z_OK)
        throw EDecompressionError(QStringLiteral("Decompression error: cannot initialise zlib"));
}

TStreamInflater::TStreamInflater(Format format, qsizetype maxSize) : d(std::make_unique<Impl>())
{
    d->maxSize = maxSize;
    if (inflateInit2(&d->z, windowBits(format)) != Z_OK)
        throw EDecompressionError(QStringLiteral("Decompression error: cannot initialise zlib"));
}

TStreamInflater::~TStreamInflater()
{
    inflateEnd(&d->z);
}

void TStreamInflater::Reserve(qsizetype inputSize)
{
    if (!d->sink)
        d->out.reserve(std::min({inputSize * 4, qsizetype(1) << 28, d->roomLimit()}));
}

bool TStreamInflater::Ended() const
{
    return d->ended;
}

void TStreamInflater::Feed(const char *data, qsizetype size)
{
    z_stream &z = d->z;
    // Once the stream has ended, any remaining input is dropped.
    while (size > 0 && !d->ended) {
        const qsizetype chunk = std::min(size, kMaxZlibChunk);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(chunk);
        data += chunk;
        size -= chunk;
        do {
            const auto [at, available] = d->window();
            const qsizetype room = std::min(available, kMaxZlibChunk);
            z.next_out = reinterpret_cast<Bytef *>(at);
            z.avail_out = uInt(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible with the current buffers. It is not
            // treated as corruption; the loop condition below then ends the step.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                // Trims the exposed capacity back before raising, so the buffer holds only decoded
                // data.
                d->produced(at, 0, available);
                throw EDecompressionError(QStringLiteral("Decompression error: ") +
                                          QString::fromLatin1(z.msg ? z.msg : "data error"));
            }
            d->produced(at, room - qsizetype(z.avail_out), available);
            d->ended = rc == Z_STREAM_END;
        } while (!d->ended && (z.avail_in > 0 || z.avail_out == 0));
    }
}

void TStreamInflater::Finish()
{
    if (!d->ended)
        throw EDecompressionError(QStringLiteral("Decompression error: unexpected end of data"));
}

QByteArray TStreamInflater::TakeBuffer()
{
    Finish();
    // Frees spare capacity; the inflater is left with an empty buffer after the move.
    d->out.squeeze();
    return std::move(d->out);
}
