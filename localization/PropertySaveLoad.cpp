/*
 * Wraps one settings store, made at construction and owned through FSaveLoader, and turns its
 * string values into booleans, integers, floats and string lists. Every typed read and write goes
 * through ReadString or WriteString, which pass straight to the store, so all forms share its
 * sections and keys. The free functions give the list and float texts that the typed methods write
 * and parse.
 */
#include "localization/PropertySaveLoad.h"

#include "localization/Ini32SaveLoad.h"
#include "platform/Conversions.h"

#include <cmath>

QString ListToString(const QStringList &List, const QString &Separator)
{
    return List.join(Separator);
}

// With separator ",", "a, b,,c," gives "a", "b", "", "c": inner empty items are kept, but only the
// non-empty part after the last separator is appended, so the trailing one is dropped and empty
// text gives an empty list.
QStringList StringToList(const QString &Text, const QString &Separator)
{
    QStringList list;
    qsizetype start = 0;
    if (!Separator.isEmpty()) {
        for (qsizetype p = Text.indexOf(Separator); p >= 0; p = Text.indexOf(Separator, start)) {
            list.append(IniSyntax::trim(QStringView(Text).mid(start, p - start)));
            start = p + Separator.size();
        }
    }
    const QString rest = IniSyntax::trim(QStringView(Text).mid(start));
    if (!rest.isEmpty())
        list.append(rest);
    return list;
}

QString FloatToIniText(double Value, QChar DecimalSeparator)
{
    if (Value == 0)
        return QStringLiteral("0");
    if (!std::isfinite(Value))
        return std::isnan(Value) ? QStringLiteral("NAN") : Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // 'e' with 14 digits after the point gives the 15 significant digits and
    // the decimal exponent after rounding.
    const QString sci = QString::number(Value, 'e', 14);
    const qsizetype ePos = sci.indexOf(u'e');
    // The exponent is taken after rounding: 1234.5 gives "1.23450000000000e+03", exponent 3, while
    // 9.999999999999999 rounds to "1.00000000000000e+01", exponent 1.
    const int exponent = sci.mid(ePos + 1).toInt();
    QString text;
    // Exponents -5 to 14 are written in fixed notation with 14 - exponent decimals, keeping 15
    // significant digits: 1234.5 gets 11 decimals and ends as "1234.5", and 0.00001234 gets 19
    // decimals and ends as "0.00001234".
    if (exponent >= -5 && exponent < 15) {
        text = QString::number(Value, 'f', std::max(0, 14 - exponent));
        // Zeros are stripped only behind a point, so 1e14 (exponent 14, no decimals) keeps all its
        // zeros.
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
    } else {
        // Outside that range the mantissa loses its trailing zeros and point: 1e20 becomes "1E20"
        // and 1.5e-6 becomes "1.5E-6".
        QString mantissa = sci.left(ePos);
        while (mantissa.endsWith(u'0'))
            mantissa.chop(1);
        if (mantissa.endsWith(u'.'))
            mantissa.chop(1);
        text = mantissa + u'E' + QString::number(exponent);
    }
    if (DecimalSeparator != u'.')
        text.replace(u'.', DecimalSeparator);
    return text;
}

TPropertySaveLoad::TPropertySaveLoad(const QString &FileName, TSaveLoadModule SaveLoadModule)
    : FSaveLoadModule(SaveLoadModule)
{
    switch (SaveLoadModule) {
    case smIni32:
        FSaveLoader = std::make_unique<TIni32SaveLoad>(FileName);
        break;
    }
}

TPropertySaveLoad::~TPropertySaveLoad() = default;

QString TPropertySaveLoad::ReadString(const QString &Section, const QString &Name, const QString &DefaultValue)
{
    return FSaveLoader->ReadString(Section, Name, DefaultValue);
}

void TPropertySaveLoad::WriteString(const QString &Section, const QString &Name, const QString &Value)
{
    FSaveLoader->WriteString(Section, Name, Value);
}

void TPropertySaveLoad::DeleteKey(const QString &Section, const QString &Name)
{
    FSaveLoader->DeleteKey(Section, Name);
}

void TPropertySaveLoad::DeleteSection(const QString &Section)
{
    FSaveLoader->DeleteSection(Section);
}

void TPropertySaveLoad::RenameSection(const QString &OldSectionName, const QString &NewSectionName)
{
    FSaveLoader->RenameSection(OldSectionName, NewSectionName);
}

bool TPropertySaveLoad::SectionExists(const QString &Section)
{
    return FSaveLoader->SectionExists(Section);
}

int TPropertySaveLoad::SectionCount()
{
    return FSaveLoader->SectionCount();
}

void TPropertySaveLoad::ReadSections(QStringList &Strings)
{
    FSaveLoader->ReadSections(Strings);
}

void TPropertySaveLoad::ReadSectionNames(const QString &Section, QStringList &Strings)
{
    FSaveLoader->ReadSectionNames(Section, Strings);
}

void TPropertySaveLoad::ReadSectionValues(const QString &Section, QStringList &Strings)
{
    FSaveLoader->ReadSectionValues(Section, Strings);
}

void TPropertySaveLoad::SaveToFile()
{
    FSaveLoader->SaveToFile();
}

void TPropertySaveLoad::LoadFromFile()
{
    FSaveLoader->LoadFromFile();
}

void TPropertySaveLoad::WriteBoolean(const QString &Section, const QString &Name, bool Value)
{
    WriteString(Section, Name, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TPropertySaveLoad::ReadBoolean(const QString &Section, const QString &Name, bool DefaultValue)
{
    // Through ReadInteger, "1", "-1" and "$FF" read as true and "0" as false; an absent or
    // non-integer value gives DefaultValue.
    return ReadInteger(Section, Name, DefaultValue ? 1 : 0) != 0;
}

void TPropertySaveLoad::WriteInteger(const QString &Section, const QString &Name, int Value)
{
    WriteString(Section, Name, QString::number(Value));
}

int TPropertySaveLoad::ReadInteger(const QString &Section, const QString &Name, int DefaultValue)
{
    QString text = ReadString(Section, Name, QString());
    // "0x1F" is rewritten to "$1F" for TryStrToInt; three characters are required, so "0x" alone
    // is left unchanged.
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text.replace(0, 2, QStringLiteral("$"));
    int value;
    return TryStrToInt(text, value) ? value : DefaultValue;
}

void TPropertySaveLoad::WriteFloat(const QString &Section, const QString &Name, double Value)
{
    WriteString(Section, Name, FloatToIniText(Value, LocaleDecimalSeparator()));
}

double TPropertySaveLoad::ReadFloat(const QString &Section, const QString &Name, double DefaultValue)
{
    const QString text = ReadString(Section, Name, QString());
    double value;
    return TryStrToFloat(text, value, LocaleDecimalSeparator()) ? value : DefaultValue;
}

void TPropertySaveLoad::WriteStrings(const QString &Section, const QString &Name, const QString &Separator,
                                     const QStringList &Value)
{
    WriteString(Section, Name, ListToString(Value, Separator));
}

QStringList TPropertySaveLoad::ReadStrings(const QString &Section, const QString &Name, const QString &Separator,
                                           const QStringList &DefValue)
{
    // The default list is joined and passed as the default text, so an absent key returns DefValue
    // after the same split: items trimmed, a trailing empty one dropped.
    return StringToList(ReadString(Section, Name, ListToString(DefValue, Separator)), Separator);
}

QString TPropertySaveLoad::FileName() const
{
    return FSaveLoader->FileName();
}

void TPropertySaveLoad::SetFileName(const QString &FileName)
{
    // An identical name returns without reloading, so the store's current values stay.
    if (FileName == FSaveLoader->FileName())
        return;
    FSaveLoader->SetFileName(FileName);
    FSaveLoader->LoadFromFile();
}
