#pragma once
// The platform's trim: every character of code 32 or below goes at both ends
// (tabs and control characters too, unlike QString::trimmed's Unicode spaces).

#include <QString>
#include <QStringView>

QStringView TrimmedView(QStringView text);
QString Trim(QStringView text);

// The text as a JSON string literal, quotes included. Every character outside
// printable ASCII is written as \uXXXX, so the literal reads the same in UTF-8
// and in the 8-bit code page.
QString JsonStringLiteral(QStringView text);
