/*
 * Builds the class names and messages that an error report shows, and the wrapper exception that
 * carries a parent failure. The system's own Exception classes give their className() and
 * message(); any other std::exception gives its demangled C++ type and what(). The ESmartException
 * constructor recovers the std::exception inside an exception_ptr and takes that exception's
 * message as its own.
 */
#include "errors/SmartException.h"

#include <QObject>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

QString demangledName(const std::type_info &Type)
{
    // __cxa_demangle returns a malloc'd buffer and sets status to nonzero on failure, so std::free
    // is the deleter.
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), &std::free);
    // If demangling fails, the raw name from type_info is shown instead.
    return QString::fromUtf8(status == 0 && name ? name.get() : Type.name());
}

// The std::exception inside an exception_ptr; it lives as long as the pointer.
const std::exception *exceptionIn(const std::exception_ptr &Ptr)
{
    if (!Ptr)
        return nullptr;
    // Rethrowing is the only way to reach the object behind an exception_ptr; catch (...) turns a
    // parent that is not a std::exception into null.
    try {
        std::rethrow_exception(Ptr);
    } catch (const std::exception &E) {
        return &E;
    } catch (...) {
    }
    return nullptr;
}

} // namespace

// FParentException is read from FParent after FParent has been moved in, so FParent must stay
// declared before it.
ESmartException::ESmartException(QObject *Sender, std::exception_ptr Parent)
    : Exception(QStringLiteral("INTERNAL EXCEPTION")),
      FSender(Sender),
      FSenderClassName(objectClassName(Sender)),
      FParent(std::move(Parent)),
      FParentException(exceptionIn(FParent))
{
    // Without a usable parent, the message stays "INTERNAL EXCEPTION".
    if (FParentException)
        setMessage(exceptionMessage(*FParentException));
}

ESmartException::~ESmartException() = default;

QString exceptionClassName(const std::exception &E)
{
    // The system's own exceptions are tested first, so their className() override wins over the
    // demangled type.
    if (const auto *own = dynamic_cast<const Exception *>(&E))
        return own->className();
    return demangledName(typeid(E));
}

QString exceptionMessage(const std::exception &E)
{
    if (const auto *own = dynamic_cast<const Exception *>(&E))
        return own->message();
    return QString::fromUtf8(E.what());
}

QString objectClassName(const QObject *Object)
{
    return Object ? demangledName(typeid(*Object)) : QString();
}
