#pragma once
// Message templates with numbered place holders {0}, {1}, ...; "{{" and "}}"
// stand for single braces. Lives below the language service, which fills its
// messages with it.

#include <QString>
#include <QStringList>

QString FormatPlaceholders(const QString &templateText, const QStringList &arguments);
