/*
 * Reads XML attribute texts as strings, 32-bit and 64-bit integers and compact date-times, each
 * failure raising a typed error that names the attribute. The integer readers go through
 * GetCheckedAttribute, so an empty or absent attribute fails as EVariantIsEmptyError before any
 * parsing. The date reader starts from GetStringAttribute instead, so empty text reaches
 * ParseCompactDateTime and fails there as a wrong date.
 */
#include "Fx_DataCasting.h"

#include "platform/Conversions.h"

namespace {

// One field of the compact form, cut by position: all its digits must be there
// ("2012022923595" is not 23:59:05) and a "-" is not a digit.
bool compactField(const QString &text, qsizetype position, qsizetype length, int &value)
{
    // mid past the end yields a shorter view, so a 13-character text fails the size test of the
    // seconds field.
    const QStringView field = QStringView(text).mid(position, length);
    return field.size() == length && !field.startsWith(u'-') && TryDecimalToInt(field, value);
}

} // namespace

void GetCheckedAttribute(const IXMLNodePtr &node, const QString &name, bool checkEmpty, QVariant &value,
                         bool checkNull)
{
    value = QVariant(node->ReadAttribute(name));
    if (checkEmpty && value.toString().isEmpty())
        throw EVariantIsEmptyError(QStringLiteral("The value for field \"%1\" is empty.").arg(name));
    if (checkNull && value.isNull())
        throw EVariantIsAbsentError(QStringLiteral("No value for field \"%1\"").arg(name));
}

QString GetStringAttribute(const IXMLNodePtr &node, const QString &name)
{
    QVariant value;
    GetCheckedAttribute(node, name, false, value, true);
    return value.toString();
}

int GetIntegerAttribute(const IXMLNodePtr &node, const QString &name)
{
    QVariant value;
    GetCheckedAttribute(node, name, true, value, true);
    try {
        // A cast failure is raised again as WrongValueError, with the attribute's text read once
        // more for the message.
        return VariantTextToInt(value.toString());
    } catch (const EVariantTypeCastError &) {
        throw WrongValueError(name, node->ReadAttribute(name));
    }
}

qint64 GetInt64Attribute(const IXMLNodePtr &node, const QString &name)
{
    QVariant value;
    GetCheckedAttribute(node, name, true, value, true);
    const QString text = value.toString();
    // Example: "-42" checks "42" and parses; "-" alone has no digits and fails; "+5" fails on "+";
    // digits beyond the 64-bit range pass the loop, but toLongLong then clears ok.
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool ok = text.size() > digitsFrom;
    for (qsizetype i = digitsFrom; ok && i < text.size(); ++i)
        ok = text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
    const qint64 result = ok ? text.toLongLong(&ok) : 0;
    if (!ok)
        throw WrongValueError(name, text);
    return result;
}

QDateTime GetDateTimeAttribute(const IXMLNodePtr &node, const QString &name)
{
    return ParseCompactDateTime(GetStringAttribute(node, name));
}

QDateTime ParseCompactDateTime(const QString &text)
{
    int year, month, day, hour, minute, second;
    // Each field is cut at a fixed offset: "20120229235905" gives 2012, 02, 29, 23, 59, 05. Range
    // checks on the numbers come after all six cuts succeed.
    if (compactField(text, 0, 4, year) && compactField(text, 4, 2, month) && compactField(text, 6, 2, day)
        && compactField(text, 8, 2, hour) && compactField(text, 10, 2, minute) && compactField(text, 12, 2, second)
        && year >= 1 && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second)) {
        const QDate date(year, month, day);
        const QTime time(hour, minute, second);
        QDateTime result(date, time, Qt::LocalTime);
        if (!result.isValid()) {
            // A wall-clock time that a daylight-saving change skips: take
            // it with the offset of the day before, i.e. shifted past the gap.
            const int offset = QDateTime(date.addDays(-1), time, Qt::LocalTime).offsetFromUtc();
            // Example: the offset was +3600 the day before and 02:30 is skipped. 02:30 taken as
            // UTC minus 3600 s is 01:30 UTC, which is then shown in the local time after the
            // change.
            result = QDateTime(date, time, Qt::UTC).addSecs(-offset).toLocalTime();
        }
        return result;
    }
    throw Exception(QStringLiteral("Wrong date: \"%1\"").arg(text));
}

EVariantTypeCastError WrongValueError(const QString &name, const QString &value)
{
    return EVariantTypeCastError(QStringLiteral("Wrong value for field \"%1\" : \"%2\"").arg(name, value));
}

QString ReplaceChar(const QString &text, QChar from, QChar to)
{
    QString result = text;
    // The loop writes through references into the copy only, so text is left unchanged.
    for (QChar &c : result)
        if (c == from)
            c = to;
    return result;
}

QString BackslashToSlash(const QString &text)
{
    return ReplaceChar(text, u'\\', u'/');
}
