#pragma once
// The 8-bit (ANSI) code page of the system: Windows-1252.

#include <QByteArray>
#include <QString>

QString AnsiToString(const QByteArray &bytes);
// Characters outside the code page become "?".
QByteArray StringToAnsi(const QString &text);
