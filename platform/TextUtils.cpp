#include "TextUtils.h"

QStringView TrimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString Trim(QStringView text)
{
    return TrimmedView(text).toString();
}

QString JsonStringLiteral(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out.append(u'\\');
            out.append(c);
        } else if (u == u'\n') {
            out.append(QLatin1StringView("\\n"));
        } else if (u == u'\r') {
            out.append(QLatin1StringView("\\r"));
        } else if (u == u'\t') {
            out.append(QLatin1StringView("\\t"));
        } else if (u >= 0x20 && u < 0x7F) {
            out.append(c);
        } else {
            out.append(QLatin1StringView("\\u"));
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(QLatin1Char(hex[(u >> shift) & 15]));
        }
    }
    out.append(u'"');
    return out;
}
