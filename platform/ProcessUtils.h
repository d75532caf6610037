#pragma once
// Starting programs without a shell, and the desktop's default browser.

#include <QString>
#include <QStringList>

#include <chrono>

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

// Starts a program found on PATH with an argument vector and waits up to
// `limit` for it: 0 when it ends well or is still running then, else its exit
// code (128 + signal) or the errno of a failed start.
int RunAndWaitBriefly(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit);
