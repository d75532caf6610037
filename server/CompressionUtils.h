#pragma once
// gzip and zlib decoding of byte strings and streams, and 7z extraction.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

// Corrupt or truncated compressed data.
ZORVAN_EXCEPTION_CLASS(EDecompressionError, Exception)
// An archive that cannot be read, or an entry refused or not written.
ZORVAN_EXCEPTION_CLASS(EArchiveError, Exception)

// Decoded data are held in memory: more than maxSize decoded bytes raise
// EDecompressionError instead of growing without bound (a few kilobytes of
// gzip can decode to gigabytes).
constexpr qsizetype kDefaultMaxDecodedSize = qsizetype(1) << 30;

// The whole content of the stream, whatever its position; the position is kept.
QByteArray StreamToRawString(QIODevice &stream);
// A zlib-wrapped deflate stream (RFC 1950/1951) from the stream's position to its end.
QByteArray InflateToString(QIODevice &stream, qsizetype maxSize = kDefaultMaxDecodedSize);
// One gzip member (RFC 1952) from the start of the stream; bytes after it are ignored.
QByteArray GunzipStream(QIODevice &stream, qsizetype maxSize = kDefaultMaxDecodedSize);
QByteArray GunzipString(const QByteArray &bytes, qsizetype maxSize = kDefaultMaxDecodedSize);
// The same decoders straight over memory, without a stream.
QByteArray InflateBytes(const QByteArray &bytes, qsizetype maxSize = kDefaultMaxDecodedSize);
QByteArray GunzipBytes(const QByteArray &bytes, qsizetype maxSize = kDefaultMaxDecodedSize);

// Every entry of the 7z archive into destination, sub-folders created and file
// modes kept. All names are checked before anything is written: an absolute
// name, "..", an empty component, a link entry or a path through a link
// already in the destination raises EArchiveError naming the entry. Other
// errors name the archive or entry and give libarchive's reason; an entry
// whose data fail (damaged, cut short) is removed again. beforeEntry, when
// given, runs before each entry is written; what it raises ends the extraction.
void Extract7zArchive(const QString &archiveFile, const QString &destination,
                      const std::function<void()> &beforeEntry = {});
