#pragma once
// The platform's text conversions with its error messages.

#include <QString>

// Decimal 32-bit integer with optional blanks before it and a sign; "$" or "0x"
// introduces hexadecimal. Raises EConvertError "'%s' is not a valid integer value".
int StrToInt(const QString &text);
bool TryStrToInt(const QString &text, int &value);
// Strict decimal: an optional "-" and the digits 0-9 only, nothing else (no
// blanks, "+" or hexadecimal). Raises the same EConvertError as StrToInt.
int DecimalToInt(const QString &text);
qint64 StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, qint64 &value);

// "true"/"false" in any letter case, or a number (0 is false). Raises
// EConvertError "'%s' is not a valid boolean value".
bool StrToBool(const QString &text);
bool TryStrToBool(const QString &text, bool &value);

// Floating-point text with the given decimal separator (the user's locale by
// default). Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(const QString &text);
double StrToFloat(const QString &text, QChar decimalSeparator);
bool TryStrToFloat(const QString &text, double &value, QChar decimalSeparator);
QChar LocaleDecimalSeparator();

// A text value converted the way a variant holding text converts: failures
// raise EVariantTypeCastError "Could not convert variant of type (UnicodeString)
// into type (...)".
bool VariantTextToBool(const QString &text);
int VariantTextToInt(const QString &text);
