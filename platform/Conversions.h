#pragma once
// The platform's text conversions with its error messages.

#include <QString>
#include <QStringView>

// Decimal 32-bit integer with optional blanks before it and a sign; "$" or "0x"
// introduces hexadecimal. Raises EConvertError "'%s' is not a valid integer value".
int StrToInt(const QString &text);
bool TryStrToInt(const QString &text, int &value);
qint64 StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, qint64 &value);

// Strict decimal, for every place whose format says "decimal": an optional
// leading "-" and the digits 0-9, nothing else (no blanks, "+", "$" or "0x").
// A value outside the target type's range is not a number either: it is never
// wrapped or clamped. DecimalToInt raises EConvertError "'%s' is not a valid
// integer value".
bool TryDecimalToInt(QStringView text, int &value);
bool TryDecimalToInt64(QStringView text, qint64 &value);
int DecimalToInt(const QString &text);

// "true"/"false" in any letter case, or a number (0 is false). Raises
// EConvertError "'%s' is not a valid boolean value".
bool StrToBool(const QString &text);
bool TryStrToBool(const QString &text, bool &value);

// Floating-point text with the given decimal separator (the user's locale by
// default); blanks around it are dropped, thousands separators refused. Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const QString &text);
double StrToFloat(const QString &text, QChar decimalSeparator);
bool TryStrToFloat(const QString &text, double &value, QChar decimalSeparator);
QChar LocaleDecimalSeparator();

// A text value converted the way a variant holding text converts (the lenient
// StrToInt): failures raise EVariantTypeCastError "Could not convert variant of
// type (UnicodeString) into type (Integer)".
int VariantTextToInt(const QString &text);
