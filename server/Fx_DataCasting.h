#pragma once
// Typed reads of XML attribute values (the update index, the settings lists),
// each failing with a message that names the attribute.

#include "platform/Exceptions.h"
#include "xml/TrevixXMLNode.h"

#include <QDateTime>
#include <QVariant>

// A value that must not be empty is empty (an absent attribute reads as empty).
ZORVAN_EXCEPTION_CLASS(EVariantIsEmptyError, EVariantTypeCastError)
// A value that must be present is null (never the case for attribute texts of
// this XML library, which reads an absent attribute as empty text).
ZORVAN_EXCEPTION_CLASS(EVariantIsAbsentError, EVariantTypeCastError)

// value := the attribute's text. checkEmpty raises EVariantIsEmptyError "The
// value for field "<name>" is empty."; checkNull raises EVariantIsAbsentError
// "No value for field "<name>"".
void GetCheckedAttribute(const IXMLNodePtr &node, const QString &name, bool checkEmpty, QVariant &value,
                         bool checkNull);
// Empty text when absent.
QString GetStringAttribute(const IXMLNodePtr &node, const QString &name);
// Empty or absent raises EVariantIsEmptyError; text that is no 32-bit integer
// raises WrongValueError.
int GetIntegerAttribute(const IXMLNodePtr &node, const QString &name);
// A 64-bit count (file sizes): optional "-" and the digits 0-9 only. Empty or
// absent raises EVariantIsEmptyError, anything else WrongValueError.
qint64 GetInt64Attribute(const IXMLNodePtr &node, const QString &name);
// GetStringAttribute, then ParseCompactDateTime.
QDateTime GetDateTimeAttribute(const IXMLNodePtr &node, const QString &name);
// "YYYYMMDDhhmmss" (further characters ignored) as a local date-time; anything
// else raises Exception "Wrong date: "<text>"".
QDateTime ParseCompactDateTime(const QString &text);
// The error (not raised) "Wrong value for field "<name>" : "<value>"".
EVariantTypeCastError WrongValueError(const QString &name, const QString &value);
QString ReplaceChar(const QString &text, QChar from, QChar to);
// Index paths to URL paths: every "\" becomes "/".
QString BackslashToSlash(const QString &text);
