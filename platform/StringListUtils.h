#pragma once
// String-list helpers where the platform's list rules differ from QStringList.

#include <QString>
#include <QStringList>

namespace StringList {
// Splits a whole text into lines at CR LF, LF or CR; a final line break adds no
// empty line.
QStringList splitLines(const QString &text);
// The lines, each followed by CR LF.
QString joinLines(const QStringList &lines);
// Name of a name=value line: the text before the first "=", or empty text when
// the line has none (such a line is never found by name).
QString nameOf(const QString &line);
QString valueOf(const QString &line);
bool hasName(const QString &line);
// Index of the first line whose name equals name ignoring case, or -1.
qsizetype indexOfName(const QStringList &lines, const QString &name);
// Value of the first line with that name (empty when absent).
QString value(const QStringList &lines, const QString &name);
// Rewrites the first line with that name or appends one; an empty value removes
// the line.
void setValue(QStringList &lines, const QString &name, const QString &value);
} // namespace StringList
