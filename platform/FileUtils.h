#pragma once
// Whole-file reading and writing, folder trees and file times.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

class QIODevice;

// Text encodings of the file helpers. Ascii turns bytes and characters above
// 127 into "?"; Ansi is the system's 8-bit code page.
enum class TTextEncoding { Ascii, Ansi, Utf8, Utf16LE, Utf16BE };

// The whole file; EFOpenError when it cannot be opened or read.
QByteArray ReadFileBytes(const QString &path);
// With an encoding: its byte-order mark is skipped when present. Without one:
// a UTF-8, UTF-16LE or UTF-16BE mark picks the encoding, else the 8-bit code page.
QString ReadTextFile(const QString &path, std::optional<TTextEncoding> encoding = std::nullopt);
// The writes replace the file atomically (platform/AtomicFile.h): a failure
// leaves the old file whole. EFCreateError when it cannot be written.
void WriteFileBytes(const QString &path, const QByteArray &bytes);
// Written without byte-order mark.
void WriteTextFile(const QString &path, const QString &text, TTextEncoding encoding);
// From the current position to the end, in blocks of 32768 bytes.
QByteArray ReadStreamBytes(QIODevice &stream);
// Copies the stream from its current position to the end into the file; a
// stream error (EStreamError) leaves the old file too.
void WriteStreamToFile(QIODevice &stream, const QString &path);

// Last-write time of a file or folder, in whole seconds.
void SetFileTimeStamp(const QString &path, const QDateTime &localTime);
// Copies a folder tree, overwriting files; files keep their times and modes,
// links are copied as links. Raises "Directory <source> does not exist".
void CopyDirectoryTree(const QString &source, const QString &target);
// Deletes a folder tree; links are removed, never followed. Raises
// "Directory <folder> does not exist".
void DeleteDirectoryTree(const QString &folder);

// Two upper-case hex digits per byte.
QString BytesToHex(const QByteArray &bytes);
