/*
 * Implements TAttributes on a single list of name=value lines, leaving name lookup and the
 * splitting of lines to StringList helpers. Every typed getter goes through GetString, which
 * raises when the name is missing, and then converts the text.
 */
#include "Attributes.h"

#include "platform/Conversions.h"
#include "platform/Exceptions.h"
#include "platform/StringListUtils.h"
#include "platform/TextUtils.h"

namespace Attributes {

void TAttributes::SetText(const QString &text)
{
    m_lines = StringList::splitLines(text);
}

QString TAttributes::Text() const
{
    return StringList::joinLines(m_lines);
}

void TAttributes::Delete(qsizetype index)
{
    // Checked here because removeAt does not check its index.
    if (index < 0 || index >= m_lines.size())
        throw PlatformErrors::listIndex(index);
    m_lines.removeAt(index);
}

QString TAttributes::Names(qsizetype index) const
{
    // The index must lie within 0..Count-1.
    return StringList::nameOf(m_lines.at(index));
}

QString TAttributes::ValueFromIndex(qsizetype index) const
{
    return StringList::valueOf(m_lines.at(index));
}

QString TAttributes::Values(const QString &name) const
{
    return StringList::value(m_lines, name);
}

void TAttributes::SetValues(const QString &name, const QString &value)
{
    StringList::setValue(m_lines, name, value);
}

qsizetype TAttributes::IndexOfName(const QString &name) const
{
    return StringList::indexOfName(m_lines, name);
}

void TAttributes::Normalize()
{
    for (QString &line : m_lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" stay exactly as they are.
        if (eq < 0)
            continue;
        const QStringView view(line);
        // Only the first "=" splits, so "a = b=c " becomes "a=b=c".
        line = Trim(view.left(eq)) + u'=' + Trim(view.mid(eq + 1));
    }
}

bool TAttributes::Contains(const QString &name) const
{
    return IndexOfName(name) >= 0;
}

QString TAttributes::GetString(const QString &name) const
{
    const qsizetype i = IndexOfName(name);
    if (i < 0)
        throw Exception(QStringLiteral("TAttributes: No such attribute: ") + name);
    return ValueFromIndex(i);
}

int TAttributes::GetInteger(const QString &name) const
{
    // A missing name raises in GetString before any conversion is tried.
    return DecimalToInt(GetString(name));
}

double TAttributes::GetFloat(const QString &name) const
{
    return StrToFloat(GetString(name));
}

bool TAttributes::GetBoolean(const QString &name, const QString &yesValue, const QString &noValue) const
{
    const QString v = GetString(name);
    // Yes is tested first, so when yesValue and noValue are equal the result is true.
    if (v.compare(yesValue, Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(noValue, Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("TAttributes: Can not convert attribute \"%1 = %2\" to Boolean.").arg(name, v));
}

} // namespace Attributes
