#pragma once
// The base exception class of the system and the platform's error classes that
// the rest of the code raises and catches by class.

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every exception the system raises: a message text plus the class name
// (the error dialog's report shows both).
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    virtual QString className() const { return QStringLiteral("Exception"); }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8; // kept in step with m_message for what()
};

#define ZORVAN_EXCEPTION_CLASS(Name, Base)                                      \
    class Name : public Base {                                                 \
    public:                                                                    \
        using Base::Base;                                                      \
        QString className() const override { return QStringLiteral(#Name); }   \
    };

// A failed system call: carries errno and the system's text.
class EOSError : public Exception {
public:
    // Message "System Error. Code: <code>.\r\n<strerror text>".
    explicit EOSError(int errorCode);
    EOSError(int errorCode, const QString &message);
    int errorCode() const { return m_errorCode; }
    QString className() const override { return QStringLiteral("EOSError"); }
    // Raises EOSError for the current errno.
    [[noreturn]] static void raiseLastOSError();

private:
    int m_errorCode;
};

ZORVAN_EXCEPTION_CLASS(EConvertError, Exception)
ZORVAN_EXCEPTION_CLASS(EVariantError, Exception)
ZORVAN_EXCEPTION_CLASS(EVariantTypeCastError, EVariantError)
ZORVAN_EXCEPTION_CLASS(EStreamError, Exception)
ZORVAN_EXCEPTION_CLASS(EFileStreamError, EStreamError)
ZORVAN_EXCEPTION_CLASS(EFOpenError, EFileStreamError)
ZORVAN_EXCEPTION_CLASS(EFCreateError, EFileStreamError)
ZORVAN_EXCEPTION_CLASS(EListError, Exception)
ZORVAN_EXCEPTION_CLASS(EInvalidCast, Exception)
ZORVAN_EXCEPTION_CLASS(EAssertionFailed, Exception)
ZORVAN_EXCEPTION_CLASS(ERangeError, Exception)
ZORVAN_EXCEPTION_CLASS(EAbort, Exception)

// The platform's messages, in one place so tests and callers agree on them.
namespace PlatformErrors {
// "Could not convert variant of type (%s) into type (%s)"
EVariantTypeCastError variantTypeCast(const QString &fromType, const QString &toType);
// "'%s' is not a valid integer value"
EConvertError invalidInteger(const QString &text);
// "'%s' is not a valid boolean value"
EConvertError invalidBoolean(const QString &text);
// "'%s' is not a valid floating point value"
EConvertError invalidFloat(const QString &text);
// "List index out of bounds (%d)"
EListError listIndex(qsizetype index);
// "Cannot open file \"%s\". <system text>" for the current errno
EFOpenError fileOpen(const QString &path, int errorCode);
// "Cannot create file \"%s\". <system text>"
EFCreateError fileCreate(const QString &path, int errorCode);
// "Range check error"
ERangeError rangeCheck();
// "Invalid class typecast"
EInvalidCast invalidCast();
// Text of an errno value.
QString systemErrorText(int errorCode);
} // namespace PlatformErrors
