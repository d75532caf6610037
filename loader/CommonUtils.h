#pragma once
// Shared services of the loader: starting programs, the default browser,
// whole-file reading and writing, folder trees, file times, message boxes and
// dialog placement.

#include "platform/FormatPlaceholders.h"

#include <QByteArray>
#include <QDateTime>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;
class QWidget;

// Starts `path` without waiting, with the loader's environment and current
// directory; `commandLine` holds the arguments (split at blanks, double quotes
// group; never a shell). A file without its owner's run bit gets it first.
// Failures raise EOSError whose message ends in CR LF "(" path " " commandLine ")".
void RunProgram(const QString &path, const QString &commandLine);

// The executable of the default web browser, or empty; reported only, and
// empty when the desktop does not answer within a second.
QString GetDefaultBrowser();
// The executable named by a browser's launch command: the text between the
// first pair of quotes when it starts with one, else the text before the
// first blank; empty for a command without blank.
QString BrowserFromCommand(const QString &command);
// Hands the URL to the desktop's URL opener (xdg-open, as one argument) and
// waits briefly for it. Raises ESmartException when it cannot be started or
// exits non-zero; the details carry the exit code or errno.
void OpenInBrowser(const QString &url);

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

// A message box whose buttons, taken in the fixed order Yes, No, OK, Cancel,
// Abort, Retry, Ignore, YesToAll, NoToAll, Help, Close, get `buttonCaptions`
// one by one; buttons beyond the captions keep their own. Shown modally;
// returns the button pressed.
QMessageBox::StandardButton ShowMessageDialog(const QString &caption, const QString &message, TMsgDlgType kind,
                                              const QStringList &buttonCaptions,
                                              QMessageBox::StandardButtons buttons);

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

// Available area of the screen nearest the window (none: the active window);
// the primary screen's when there is no such screen.
QRect GetWorkArea(const QWidget *window = nullptr);
// Centres the form on the reference's window (none: on the work area) and
// keeps it 10 pixels inside the work area.
void CenterFormOn(const QWidget *reference, QWidget *form);

// The families of a dialog font: the design's family where it is installed,
// then a sans face. A family that is not installed is never named: every text
// measured in it would go through fontconfig's fallback search again.
QStringList DialogFontFamilies(const QString &designFamily);

// Two upper-case hex digits per byte.
QString BytesToHex(const QByteArray &bytes);
