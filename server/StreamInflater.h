#pragma once
// The one gzip/zlib decoder: fed in blocks, its output goes either to a sink
// block by block (memory stays flat whatever the size) or into one buffer
// that is bounded by a maximum size (a few kilobytes of gzip can decode to
// gigabytes).

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class TStreamInflater {
public:
    using Sink = std::function<void(const char *data, qsizetype size)>;
    enum class Format { Gzip, Zlib };

    TStreamInflater(Format format, Sink sink);
    // Collects the output; more than maxSize bytes raise EDecompressionError.
    TStreamInflater(Format format, qsizetype maxSize);
    ~TStreamInflater();
    TStreamInflater(const TStreamInflater &) = delete;
    TStreamInflater &operator=(const TStreamInflater &) = delete;

    // Room for the output of about this much input (buffer only).
    void Reserve(qsizetype inputSize);
    // Corrupt data raises EDecompressionError; bytes after the end of the
    // stream are ignored, as the whole-buffer decoders do.
    void Feed(const char *data, qsizetype size);
    bool Ended() const;
    // Raises EDecompressionError when the stream has not reached its end.
    void Finish();
    // Finish, then the collected output (buffer only).
    QByteArray TakeBuffer();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
