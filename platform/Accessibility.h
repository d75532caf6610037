#pragma once
// What screen readers are told beyond Qt's own accessible interfaces: a
// combo box is named by its label (Qt on Linux names it by its value), a
// label that is a link says so and can be followed, a form can be an alert,
// and live changes are announced with the event of their kind.

#include <QAccessible>

#include <functional>

class QLabel;
class QWidget;

// Idempotent; every form calls it before its first accessible query.
void InstallAccessibility();

// Label is a link: role Link, its text as name, the press action sends it
// Enter (the form follows a link on Enter, as on a click).
void MarkAsLink(QLabel *Label);

// Label becomes a link for the keyboard too: a Tab stop with the style's focus
// ring around its text, followed with Enter or Space as with a left click.
// Also marks it as a link.
void MakeKeyboardLink(QLabel *Label, std::function<void()> Follow);

// Widget, a label or a dialog, is exposed with Role instead of its class's
// role (a dialog as an alert).
void SetAccessibleRole(QWidget *Widget, QAccessible::Role Role);

// Widget's name or text changed while it is shown (a status line).
void AnnounceNameChange(QWidget *Widget);
// Widget's description changed (a field's hint or warning).
void AnnounceDescriptionChange(QWidget *Widget);
// Widget, an alert, is shown with a message to read at once.
void AnnounceAlert(QWidget *Widget);
