#pragma once
// Reaching a control and one of its properties by a key path such as
// "Button_OK.Caption", and setting that property from text.

#include <QObject>
#include <QString>
#include <QStringList>

namespace PropertyFunctions {

// Components a root owns: its descendants down to, not into, an embedded
// frame (a widget that carries its own property manager). Only a form (a
// window) or a frame owns components; a panel owns none. A QDialog embedded
// in another form is a form, not a frame: it is not entered and its manager
// is not run by the outer form's loads.
QObject *FindOwnedComponent(QObject *Root, const QString &Name);
QList<QObject *> OwnedComponents(QObject *Root);
bool IsFrame(const QObject *Component);
bool OwnsComponents(const QObject *Component);

// Resolves a key from Root; null when a step finds no component.
QObject *ResolvePath(QObject *Root, const QString &Key, QString &PropertyName);

// Whether the property can be set from text on that component (the language files'
// names Caption, Hint, Text, Items, Lines, Columns are mapped; Qt's own names
// work as they are; names are compared ignoring case).
bool CanSetProperty(QObject *Component, const QString &PropertyName);
// Sets it; false when the value does not convert or the name is unknown.
// Never creates a dynamic property.
bool SetPropertyText(QObject *Component, const QString &PropertyName, const QString &Value,
                     const QString &ItemSeparator);

} // namespace PropertyFunctions
