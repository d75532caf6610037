#pragma once
// The exception that wraps a lower-level failure with a user-facing message
// and technical details, and the plain information message of the login
// dialog.

#include "platform/Exceptions.h"
#include "xml/TrevixXMLNode.h"

#include <QString>
#include <exception>

class QObject;

// A failure wrapped for the user. The wrapped exception is kept alive by the
// wrapper (callers raise the wrapper after their handler of the original has
// ended, which would otherwise leave it dangling).
class ESmartException : public Exception {
public:
    // With a parent the message is the parent's message; without one it is
    // "INTERNAL EXCEPTION". Pass std::current_exception() from a handler.
    explicit ESmartException(QObject *Sender, std::exception_ptr Parent = nullptr);
    ~ESmartException() override;

    QString className() const override { return QStringLiteral("ESmartException"); }

    // The object in which the failure happened (not owned, may be gone by the
    // time the report is made: the report uses SenderClassName()).
    QObject *Sender() const { return FSender; }
    QString SenderClassName() const { return FSenderClassName; }
    // The wrapped exception, or null (also null for a parent that is not a
    // std::exception).
    const std::exception *ParentException() const { return FParentException; }
    std::exception_ptr ParentExceptionPtr() const { return FParent; }

    qint32 Code = 0;
    QString Details;
    // Not set by the system and not shown in the report.
    IXMLNodePtr XMLDetails;

private:
    QObject *FSender;
    QString FSenderClassName;
    std::exception_ptr FParent;
    const std::exception *FParentException = nullptr;
};

// A message for the user shown in a plain message box, not in the error dialog.
ZORVAN_EXCEPTION_CLASS(EInformationException, Exception)

// The class name the report shows: className() for the system's exceptions,
// the demangled C++ type otherwise.
QString exceptionClassName(const std::exception &E);
// The message the report shows: message() for the system's exceptions,
// what() as UTF-8 otherwise.
QString exceptionMessage(const std::exception &E);
// The class name of any object (demangled dynamic type); empty for null.
QString objectClassName(const QObject *Object);
