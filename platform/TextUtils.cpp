/*
 * Trims by character code and escapes text for JSON; JsonStringLiteral wraps JsonEscape's result
 * in quotes.
 */
#include "TextUtils.h"

QStringView TrimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // An all-blank text meets in the middle and gives an empty view.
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

QString JsonEscape(QStringView text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\b': out.append(QLatin1StringView("\\b")); break;
        case u'\t': out.append(QLatin1StringView("\\t")); break;
        case u'\n': out.append(QLatin1StringView("\\n")); break;
        case u'\f': out.append(QLatin1StringView("\\f")); break;
        case u'\r': out.append(QLatin1StringView("\\r")); break;
        case u'"':
        case u'/':
        case u'\\':
            out.append(u'\\');
            out.append(c);
            break;
        default:
            if (u < 0x20 || u > 0x7F) {
                out.append(QLatin1StringView("\\u"));
                // Shifts of 12, 8, 4 and 0 give four upper-case hex digits, e.g. 0x20AC gives
                // 20AC.
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.append(QLatin1Char(hex[(u >> shift) & 15]));
            } else {
                out.append(c);
            }
        }
    }
    return out;
}

QString JsonStringLiteral(QStringView text)
{
    return u'"' + JsonEscape(text) + u'"';
}
