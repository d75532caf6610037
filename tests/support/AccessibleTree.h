#pragma once
// What a screen reader finds in a window: a walk of its accessible tree as
// Qt's AT-SPI bridge sees it, the label a sighted user reads beside each
// control, and a recorder of the accessibility events the forms send.

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

struct TAccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QString value;
    QAccessible::State state;
    QPointer<QObject> object;
    QString path; // objectName chain, for messages
};

// Every node below Root (Root included) that is not invisible, in tree order.
QList<TAccessibleNode> AccessibleWalk(QWidget *Root);

// The focusable, enabled, shown controls among them.
QList<TAccessibleNode> FocusableNodes(QWidget *Root);

// What the eye reads as Control's label: the text of the label whose buddy
// it is, else its own caption (button, check box, link); mnemonics removed.
QString VisibleLabel(QWidget *Control);

// A list of "path: problem" lines, empty when every focusable control has a
// non-empty accessible name, equal to its visible label where it has one.
QStringList NameProblems(QWidget *Root);

// Records the accessibility events of all widgets while it lives.
class TAccessibleEventRecorder {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QString name;  // the object's accessible name when the event came
        QString value; // the new value of a value change
    };
    TAccessibleEventRecorder();
    ~TAccessibleEventRecorder();
    TAccessibleEventRecorder(const TAccessibleEventRecorder &) = delete;
    TAccessibleEventRecorder &operator=(const TAccessibleEventRecorder &) = delete;

    QList<Event> events;
    // Events of Type for Object (any object when null).
    QList<Event> of(QAccessible::Event Type, const QObject *Object = nullptr) const;
};
