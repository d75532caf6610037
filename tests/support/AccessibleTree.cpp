/*
 * Walks a widget's accessible tree into flat TAccessibleNode lists, narrows that list to the
 * controls a keyboard user can reach, compares each one's accessible name with the text a sighted
 * user reads beside it, and records accessibility events. NameProblems builds on FocusableNodes,
 * which builds on AccessibleWalk; VisibleLabel and plain supply the text to compare against. The
 * recorder and recordEvent share three file-level variables, so a second recorder alive at the
 * same time would replace the first one's callback and saved state.
 */
#include "tests/support/AccessibleTree.h"

#include <QAbstractButton>
#include <QAccessibleValueChangeEvent>
#include <QLabel>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QWidget>

// The test's stand-in for a screen reader switches the platform's bridge on.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// Turns rich text into plain text, then drops mnemonic ampersands; removing one shifts the next
// character into place and the index then skips it, so "Save && &Quit" becomes "Save & Quit".
QString plain(const QString &Text)
{
    QString text = Qt::mightBeRichText(Text) ? QTextDocumentFragment::fromHtml(Text).toPlainText() : Text;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&')
            text.remove(i, 1);
    }
    return text.trimmed();
}

// Builds a slash-joined chain from the topmost ancestor down to Object, using the class name for
// unnamed objects, e.g. "Dialog/QGroupBox/ok"; a null Object gives an empty string.
QString pathOf(const QObject *Object)
{
    QStringList names;
    for (const QObject *o = Object; o; o = o->parent())
        names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return names.join(u'/');
}

// Appends in pre-order, Node before its children; an invisible node is skipped with its whole
// subtree, and the depth limit of 64 bounds the recursion.
void walk(QAccessibleInterface *Node, QList<TAccessibleNode> &Out, int Depth)
{
    if (!Node || !Node->isValid() || Depth > 64)
        return;
    const QAccessible::State state = Node->state();
    if (state.invisible)
        return;
    TAccessibleNode node;
    node.role = Node->role();
    node.name = Node->text(QAccessible::Name);
    node.description = Node->text(QAccessible::Description);
    node.value = Node->text(QAccessible::Value);
    node.state = state;
    node.object = Node->object();
    node.path = pathOf(Node->object());
    Out << node;
    for (int i = 0; i < Node->childCount(); ++i)
        walk(Node->child(i), Out, Depth + 1);
}

// Shared between the live recorder and recordEvent: the recorder's callback, the handler that was
// installed before it, and whether the bridge was active before the recorder switched it on.
std::function<void(QAccessibleEvent *)> *current = nullptr;
QAccessible::UpdateHandler previous = nullptr;
bool wasActive = false;

// Installed as Qt's update handler: hands each event to the recorder's callback, then to the
// handler it displaced, so whatever received events before still does.
void recordEvent(QAccessibleEvent *Event)
{
    if (current)
        (*current)(Event);
    if (previous)
        previous(Event);
}

} // namespace

QList<TAccessibleNode> AccessibleWalk(QWidget *Root)
{
    QList<TAccessibleNode> nodes;
    walk(QAccessible::queryAccessibleInterface(Root), nodes, 0);
    return nodes;
}

QList<TAccessibleNode> FocusableNodes(QWidget *Root)
{
    QList<TAccessibleNode> focusable;
    for (const TAccessibleNode &node : AccessibleWalk(Root)) {
        auto *widget = qobject_cast<QWidget *>(node.object.data());
        // The edit line inside a combo box or date editor takes no focus of its own.
        const bool inner = widget && widget->parentWidget()
                           && (widget->parentWidget()->inherits("QComboBox")
                               || widget->parentWidget()->inherits("QAbstractSpinBox"));
        // A node counts only when the tree and the widget agree: focusable and enabled as an
        // accessible, visible and with a focus policy other than NoFocus as a widget; nodes with
        // no widget behind them are dropped.
        if (node.state.focusable && !node.state.disabled && widget && widget->isVisible() && !inner
            && widget->focusPolicy() != Qt::NoFocus)
            focusable << node;
    }
    return focusable;
}

QString VisibleLabel(QWidget *Control)
{
    // A visible buddy label anywhere in Control's window wins over the control's own caption;
    // hidden buddy labels are passed over and the first visible one is used.
    for (const QLabel *label : Control->window()->findChildren<QLabel *>()) {
        if (label->buddy() == Control && label->isVisible())
            return plain(label->text());
    }
    if (const auto *button = qobject_cast<QAbstractButton *>(Control))
        return plain(button->text());
    if (const auto *label = qobject_cast<QLabel *>(Control))
        return plain(label->text());
    // A tab strip reads as its current tab.
    if (const auto *strip = qobject_cast<QTabBar *>(Control))
        return strip->currentIndex() < 0 ? QString() : plain(strip->tabText(strip->currentIndex()));
    return QString();
}

QStringList NameProblems(QWidget *Root)
{
    QStringList problems;
    for (const TAccessibleNode &node : FocusableNodes(Root)) {
        auto *widget = qobject_cast<QWidget *>(node.object.data());
        const QString label = VisibleLabel(widget);
        // Only the label is trimmed by plain, and the comparison is exact, so a name "Save "
        // against the label "Save" is reported; a control with no visible label passes with any
        // non-empty name.
        if (node.name.trimmed().isEmpty())
            problems << node.path + QStringLiteral(": no name");
        else if (!label.isEmpty() && node.name != label)
            problems << node.path + QStringLiteral(": name \"%1\", label \"%2\"").arg(node.name, label);
    }
    return problems;
}

// Turns the platform bridge on and remembers its earlier state for the destructor, then puts
// recordEvent in front of the previous handler. Each event's name is read when it arrives, so a
// later rename does not change recorded entries.
TAccessibleEventRecorder::TAccessibleEventRecorder()
{
    // Qt drops every event while no screen reader listens.
    if (QPlatformAccessibility *bridge = QGuiApplicationPrivate::platformIntegration()->accessibility()) {
        wasActive = bridge->isActive();
        bridge->setActive(true);
    }
    current = new std::function<void(QAccessibleEvent *)>([this](QAccessibleEvent *Sent) {
        Event e{Sent->type(), Sent->object(), QString(), QString()};
        if (QAccessibleInterface *i = Sent->accessibleInterface())
            e.name = i->text(QAccessible::Name);
        // Only value-change events carry a value; the static cast relies on the type check just
        // before it.
        if (Sent->type() == QAccessible::ValueChanged)
            e.value = static_cast<QAccessibleValueChangeEvent *>(Sent)->value().toString();
        events << e;
    });
    previous = QAccessible::installUpdateHandler(recordEvent);
}

TAccessibleEventRecorder::~TAccessibleEventRecorder()
{
    // The handler and bridge state are restored before the callback is freed, so recordEvent can
    // no longer reach it once it is deleted.
    QAccessible::installUpdateHandler(previous);
    previous = nullptr;
    if (QPlatformAccessibility *bridge = QGuiApplicationPrivate::platformIntegration()->accessibility())
        bridge->setActive(wasActive);
    delete current;
    current = nullptr;
}

QList<TAccessibleEventRecorder::Event> TAccessibleEventRecorder::of(QAccessible::Event Type,
                                                                     const QObject *Object) const
{
    QList<Event> found;
    for (const Event &e : events) {
        // Matches in recording order; a null Object matches every event of Type, while an event
        // whose object has since been destroyed holds a null pointer and so matches only a null
        // Object.
        if (e.type == Type && (!Object || e.object == Object))
            found << e;
    }
    return found;
}
