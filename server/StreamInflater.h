#pragma once
// gzip or zlib decoding of a stream that arrives in blocks: each block's
// output goes straight to a sink, so memory stays flat whatever the size.

#include <QtGlobal>

#include <functional>
#include <memory>

class TStreamInflater {
public:
    using Sink = std::function<void(const char *data, qsizetype size)>;
    enum class Format { Gzip, Zlib };

    TStreamInflater(Format format, Sink sink);
    ~TStreamInflater();
    TStreamInflater(const TStreamInflater &) = delete;
    TStreamInflater &operator=(const TStreamInflater &) = delete;

    // Corrupt data raises EDecompressionError; bytes after the end of the
    // stream are ignored, as the whole-buffer decoders do.
    void Feed(const char *data, qsizetype size);
    // Raises EDecompressionError when the stream has not reached its end.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
