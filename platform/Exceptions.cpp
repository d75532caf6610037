/*
 * Builds the exception messages. Exception keeps its text both as a QString and as UTF-8 for
 * what(). Each PlatformErrors function returns a new exception of the fitting class with its fixed
 * wording, and the errno-based ones take their system text from systemErrorText.
 */
#include "Exceptions.h"

#include <cerrno>
#include <cstring>

// m_utf8 is declared after m_message, so m_message is already set when its UTF-8 copy is made.
Exception::Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

Exception::~Exception() = default;

// Both copies change together so what() never reports an old message.
void Exception::setMessage(const QString &message)
{
    m_message = message;
    m_utf8 = message.toUtf8();
}

// E.g. code 2 gives "System Error. Code: 2." then CR LF and the system's text for 2.
EOSError::EOSError(int errorCode)
    : Exception(QStringLiteral("System Error. Code: %1.\r\n%2")
                    .arg(errorCode)
                    .arg(PlatformErrors::systemErrorText(errorCode))),
      m_errorCode(errorCode)
{
}

EOSError::EOSError(int errorCode, const QString &message) : Exception(message), m_errorCode(errorCode) {}

void EOSError::raiseLastOSError()
{
    // Reads errno at the time of the call, so it must follow the failing call before anything else
    // can change errno.
    throw EOSError(errno);
}

namespace PlatformErrors {

QString systemErrorText(int errorCode)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char *text = strerror_r(errorCode, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

EVariantTypeCastError variantTypeCast(const QString &fromType, const QString &toType)
{
    return EVariantTypeCastError(
        QStringLiteral("Could not convert variant of type (%1) into type (%2)").arg(fromType, toType));
}

EConvertError invalidInteger(const QString &text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

EConvertError invalidBoolean(const QString &text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

EConvertError invalidFloat(const QString &text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

EListError listIndex(qsizetype index)
{
    // E.g. index 5 gives "List index out of bounds (5)".
    return EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

EFOpenError fileOpen(const QString &path, int errorCode)
{
    return EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, systemErrorText(errorCode)));
}

EFCreateError fileCreate(const QString &path, int errorCode)
{
    return EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemErrorText(errorCode)));
}

ERangeError rangeCheck()
{
    return ERangeError(QStringLiteral("Range check error"));
}

EInvalidCast invalidCast()
{
    return EInvalidCast(QStringLiteral("Invalid class typecast"));
}

} // namespace PlatformErrors
