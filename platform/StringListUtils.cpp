/*
 * Splits and joins CR LF text and reads name=value lines, where a name is the text before the
 * first "=" and is matched without regard to case; value and setValue find their line through
 * indexOfName.
 */
#include "StringListUtils.h"

namespace StringList {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF ends one line, not two: "a\r\nb\n\nc" gives a, b, empty, c; "a\n" gives only
            // a.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last break, if any, is the final line; an empty text gives no lines.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString joinLines(const QStringList &lines)
{
    QString text;
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += u"\r\n";
    }
    return text;
}

bool hasName(const QString &line)
{
    return line.contains(u'=');
}

QString nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

QString valueOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

qsizetype indexOfName(const QStringList &lines, const QString &name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString value(const QStringList &lines, const QString &name)
{
    const qsizetype i = indexOfName(lines, name);
    return i < 0 ? QString() : valueOf(lines[i]);
}

void setValue(QStringList &lines, const QString &name, const QString &value)
{
    const qsizetype i = indexOfName(lines, name);
    // Only the first line with that name is removed; later duplicates stay, and value then finds
    // the next one.
    if (value.isEmpty()) {
        if (i >= 0)
            lines.removeAt(i);
        return;
    }
    const QString line = name + u'=' + value;
    if (i >= 0)
        lines[i] = line;
    else
        lines.append(line);
}

} // namespace StringList
