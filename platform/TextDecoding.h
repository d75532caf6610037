#pragma once
// Bytes to text for every reader of files and documents.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>

// Decodes Unicode bytes keeping every U+FEFF as a character: Qt's decoders
// (QString::fromUtf8 included) silently drop a leading one. A byte-order mark
// that picked the encoding is the caller's to skip.
QString DecodeUnicode(QByteArrayView bytes, QStringConverter::Encoding encoding);
// A UTF-8, UTF-16LE or UTF-16BE byte-order mark (tried in this order) picks the
// encoding and is skipped; without one the bytes are in the 8-bit code page.
QString DecodeByByteOrderMark(QByteArrayView bytes);
