/*
 * Parses integers, floats and booleans from text. Each Try function returns false on failure and
 * leaves its output untouched, and its throwing twin raises the matching PlatformErrors exception.
 * parseInteger serves the lenient StrToInt family and parseDecimal the strict decimal family. Both
 * build an unsigned magnitude and stop as soon as one more digit would pass the bound.
 */
#include "Conversions.h"

#include "Exceptions.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Only leading spaces are skipped; a trailing blank is not a digit and fails the parse.
bool parseInteger(const QString &text, qint64 min, qint64 max, qint64 &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    // Accumulate as unsigned magnitude; hexadecimal may fill the whole word.
    quint64 magnitude = 0;
    // Hexadecimal may use the whole unsigned word, e.g. 4294967295 for int. Decimal may reach max,
    // or max+1 when negative, e.g. 2147483648 for "-2147483648".
    const quint64 limit = base == 16 ? quint64(max) * 2 + 1 : quint64(max) + (negative ? 1 : 0);
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        // Tests magnitude*base+digit > limit without overflowing. E.g. int decimal with magnitude
        // 214748364 and digit 8: (2147483647-8)/10 = 214748363 < 214748364, so the text is
        // refused.
        if (magnitude > (limit - quint64(digit)) / quint64(base))
            return false;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    qint64 value;
    if (base == 16) {
        // Hexadecimal fills the whole word, so $FFFFFFFF is -1 as on the platform.
        value = magnitude > quint64(max) ? qint64(magnitude - quint64(max) - 1) + min : qint64(magnitude);
        if (negative)
            value = -value;
    } else {
        value = negative ? -qint64(magnitude) : qint64(magnitude);
    }
    // Needed after a sign on hexadecimal. "-$80000000" wraps to -2147483648, and negating it gives
    // 2147483648, which is above max and refused.
    if (value < min || value > max)
        return false;
    out = value;
    return true;
}

bool parseDecimal(QStringView text, qint64 min, qint64 max, qint64 &out)
{
    const bool negative = text.startsWith(u'-');
    const QStringView digits = negative ? text.mid(1) : text;
    if (digits.isEmpty())
        return false;
    // Computes |min| without overflow: for int, -(-2147483648+1)+1 = 2147483648.
    const quint64 limit = negative ? quint64(-(min + 1)) + 1 : quint64(max);
    quint64 magnitude = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        const quint64 digit = c.unicode() - u'0';
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Unsigned 0 - magnitude wraps, and the cast gives the negative value, so |min| itself maps
    // back to min; "-0" gives 0.
    out = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

} // namespace

bool TryDecimalToInt(QStringView text, int &value)
{
    qint64 v;
    if (!parseDecimal(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v))
        return false;
    value = int(v);
    return true;
}

bool TryDecimalToInt64(QStringView text, qint64 &value)
{
    return parseDecimal(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), value);
}

int DecimalToInt(const QString &text)
{
    int value;
    if (!TryDecimalToInt(text, value))
        throw PlatformErrors::invalidInteger(text);
    return value;
}

bool TryStrToInt(const QString &text, int &value)
{
    qint64 v;
    if (!parseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v))
        return false;
    value = int(v);
    return true;
}

int StrToInt(const QString &text)
{
    int value;
    if (!TryStrToInt(text, value))
        throw PlatformErrors::invalidInteger(text);
    return value;
}

bool TryStrToInt64(const QString &text, qint64 &value)
{
    return parseInteger(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), value);
}

qint64 StrToInt64(const QString &text)
{
    qint64 value;
    if (!TryStrToInt64(text, value))
        throw PlatformErrors::invalidInteger(text);
    return value;
}

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // An empty decimal point from the locale falls back to '.'.
    return point.isEmpty() ? QChar(u'.') : point.front();
}

bool TryStrToFloat(const QString &text, double &value, QChar decimalSeparator)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    QString normalized;
    normalized.reserve(trimmed.size());
    // The chosen separator becomes '.', and a '.' is refused while another separator is in force.
    // With ',' as separator, "1,5" reads 1.5 and "1.5" fails.
    for (QChar c : trimmed) {
        if (c == decimalSeparator)
            normalized += u'.';
        else if (c == u'.' && decimalSeparator != u'.')
            return false;
        else
            normalized += c;
    }
    QLocale c = QLocale::c();
    // "1,234" is not 1234: a grouped number in a file is a foreign format.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(normalized, &ok);
    // A result that is not finite is refused along with unparsable text.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString &text, QChar decimalSeparator)
{
    double value;
    if (!TryStrToFloat(text, value, decimalSeparator))
        throw PlatformErrors::invalidFloat(text);
    return value;
}

double StrToFloat(const QString &text)
{
    return StrToFloat(text, LocaleDecimalSeparator());
}

bool TryStrToBool(const QString &text, bool &value)
{
    // The words are tried before a number. "TRUE" and "2" are true, "0.0" is false, and "yes"
    // fails.
    if (text.compare(u"true", Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text.compare(u"false", Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double number;
    if (TryStrToFloat(text, number, LocaleDecimalSeparator())) {
        value = number != 0.0;
        return true;
    }
    return false;
}

bool StrToBool(const QString &text)
{
    bool value;
    if (!TryStrToBool(text, value))
        throw PlatformErrors::invalidBoolean(text);
    return value;
}

// Accepts what TryStrToInt accepts, including blanks, sign and hexadecimal; only the exception
// class and message differ.
int VariantTextToInt(const QString &text)
{
    int value;
    if (!TryStrToInt(text, value))
        throw PlatformErrors::variantTypeCast(QStringLiteral("UnicodeString"), QStringLiteral("Integer"));
    return value;
}
