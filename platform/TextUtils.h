#pragma once
// The platform's trim: every character of code 32 or below goes at both ends
// (tabs and control characters too, unlike QString::trimmed's Unicode spaces).

#include <QString>
#include <QStringView>

QStringView TrimmedView(QStringView text);
QString Trim(QStringView text);

// The text escaped for a JSON string: quote, backslash and slash with a
// backslash, the short forms of control characters, and every other character
// outside printable ASCII as \uXXXX, so the text reads the same in UTF-8 and in
// the 8-bit code page.
QString JsonEscape(QStringView text);
// The same between quotes.
QString JsonStringLiteral(QStringView text);
