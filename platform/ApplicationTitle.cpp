/*
 * Holds an optional title in a function-local static; until SetApplicationTitle stores one, the
 * application's name is returned.
 */
#include "platform/ApplicationTitle.h"

#include <QCoreApplication>

#include <optional>

namespace {
std::optional<QString> &title()
{
    static std::optional<QString> value;
    return value;
}
} // namespace

QString ApplicationTitle()
{
    return title() ? *title() : QCoreApplication::applicationName();
}

void SetApplicationTitle(const QString &value)
{
    title() = value;
}
