/*
 * Gives Qt's accessibility layer its own interfaces for combo boxes, tab bars and marked labels
 * and dialogs, through one factory installed once. A widget is marked by storing a role in a
 * dynamic property; the factory reads it back each time Qt asks for an interface, and setRole
 * drops any interface made before the mark so the next request carries the role. Labels can also
 * become keyboard links that take focus, follow on Return, Enter, Space or a left click, and draw
 * a focus ring. The Announce functions post name, description and alert events for visible
 * widgets.
 */
#include "platform/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QPointer>
#include <QTabBar>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

// The role is stored as an int; labels and dialogs without this property get Qt's default
// interface.
const char roleProperty[] = "zorvanAccessibleRole";

QString stripAmpersands(QString Text)
{
    // A single '&' marks a mnemonic, "&&" is a literal one.
    for (int i = 0; i < Text.size(); ++i) {
        // Each '&' is removed and the character moving into its place is skipped, so "Save &As"
        // reads "Save As" and "A&&B" reads "A&B".
        if (Text.at(i) == u'&')
            Text.remove(i, 1);
    }
    return Text;
}

// The text of the label whose buddy Widget is, as the eye reads it.
QString buddyText(const QWidget *Widget)
{
    const QWidget *window = Widget->window();
    // Every label of the window is searched; the first whose buddy is the widget wins, and none
    // gives empty text.
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->buddy() == Widget)
            return stripAmpersands(label->text());
    }
    return QString();
}

class TAccessibleComboBox : public QAccessibleWidget {
public:
    explicit TAccessibleComboBox(QComboBox *Combo) : QAccessibleWidget(Combo, QAccessible::ComboBox) {}

    QComboBox *combo() const { return static_cast<QComboBox *>(object()); }

    QString text(QAccessible::Text Kind) const override
    {
        switch (Kind) {
        case QAccessible::Name: {
            const QString name = combo()->accessibleName();
            // The widget's own accessible name wins; otherwise the buddy label names the combo.
            return name.isEmpty() ? buddyText(combo()) : name;
        }
        case QAccessible::Value:
            return combo()->currentText();
        default:
            return QAccessibleWidget::text(Kind);
        }
    }

    // The popup's list view is child 0 and, only for an editable combo, its line edit is child 1;
    // indexOfChild uses the same numbering.
    int childCount() const override { return combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface *child(int Index) const override
    {
        if (Index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (Index == 1 && combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *Child) const override
    {
        if (Child->object() == combo()->view())
            return 0;
        if (combo()->lineEdit() && Child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    QString localizedActionDescription(const QString &Action) const override
    {
        if (Action == showMenuAction() || Action == pressAction())
            return QCoreApplication::translate("QAccessibleComboBox", "Open the combo box selection popup");
        return QString();
    }
    void doAction(const QString &Action) override
    {
        if (Action == showMenuAction() || Action == pressAction()) {
            // Both actions toggle: an open popup is hidden, a closed one shown.
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

class TAccessibleLink : public QAccessibleWidget {
public:
    explicit TAccessibleLink(QLabel *Label) : QAccessibleWidget(Label, QAccessible::Link) {}

    QLabel *label() const { return static_cast<QLabel *>(object()); }

    QString text(QAccessible::Text Kind) const override
    {
        if (Kind == QAccessible::Name) {
            const QString name = label()->accessibleName();
            if (!name.isEmpty())
                return name;
            // Rich text is reduced to its plain text before mnemonic marks are removed, so an HTML
            // link is named by its visible words.
            return stripAmpersands(Qt::mightBeRichText(label()->text())
                                       ? QTextDocumentFragment::fromHtml(label()->text()).toPlainText()
                                       : label()->text());
        }
        return QAccessibleWidget::text(Kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &Action) override
    {
        if (Action != pressAction())
            return;
        // Pressing is a Return key press sent to the label, which a TKeyboardLink filter on it
        // turns into following the link.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(label(), &press);
    }
};

class TAccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TAccessibleTab(QTabBar *Strip, int Index) : FStrip(Strip), FIndex(Index) {}

    // The QPointer turns null when the strip is destroyed, and a removed tab leaves its index at
    // or past count; either way the tab reports invalid and empty text.
    bool isValid() const override { return FStrip && FIndex < FStrip->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent()->window(); }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(FStrip.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text Kind) const override
    {
        if (!isValid())
            return QString();
        if (Kind == QAccessible::Name)
            return stripAmpersands(FStrip->tabText(FIndex));
        if (Kind == QAccessible::Description)
            return FStrip->tabToolTip(FIndex);
        return QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Only the current tab is selected, and it is focused only while the strip itself has
        // focus.
        const bool current = FIndex == FStrip->currentIndex();
        s.selectable = true;
        s.selected = current;
        s.focusable = true;
        s.focused = current && FStrip->hasFocus();
        s.disabled = !FStrip->isEnabled() || !FStrip->isTabEnabled(FIndex);
        s.invisible = !FStrip->isVisible() || !FStrip->isTabVisible(FIndex);
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect tab = FStrip->tabRect(FIndex);
        return QRect(FStrip->mapToGlobal(tab.topLeft()), tab.size());
    }
    void *interface_cast(QAccessible::InterfaceType Type) override
    {
        // Only the action interface is offered; its Press makes this tab current.
        return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &Action) override
    {
        if (Action == pressAction() && isValid())
            FStrip->setCurrentIndex(FIndex);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QTabBar> FStrip;
    int FIndex;
};

// A tab strip: its tabs as page tabs, the current one selected. Qt's own
// marks none selected and adds its scroll buttons as children.
class TAccessibleTabStrip : public QAccessibleWidget {
public:
    explicit TAccessibleTabStrip(QTabBar *Strip) : QAccessibleWidget(Strip, QAccessible::PageTabList) {}
    ~TAccessibleTabStrip() override
    {
        // Tab interfaces are registered with Qt, so they are deleted by their ids when the strip's
        // interface goes.
        for (const QAccessible::Id id : std::as_const(FTabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar *strip() const { return static_cast<QTabBar *>(object()); }

    QString text(QAccessible::Text Kind) const override
    {
        // As Qt's own: the strip is named by its current tab.
        if (Kind == QAccessible::Name && strip()->accessibleName().isEmpty())
            return strip()->currentIndex() < 0 ? QString() : stripAmpersands(strip()->tabText(strip()->currentIndex()));
        return QAccessibleWidget::text(Kind);
    }
    int childCount() const override { return strip()->count(); }
    QAccessibleInterface *child(int Index) const override
    {
        if (Index < 0 || Index >= strip()->count())
            return nullptr;
        // Tabs are made on first request and cached by index as registered ids; when there is no
        // id yet, or it no longer resolves, a new tab is made and its id replaces the cached one.
        if (QAccessibleInterface *made = QAccessible::accessibleInterface(FTabs.value(Index)))
            return made;
        auto *tab = new TAccessibleTab(strip(), Index);
        FTabs.insert(Index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface *Child) const override
    {
        // Only tabs already requested through child() can be found.
        for (auto it = FTabs.cbegin(); it != FTabs.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == Child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *focusChild() const override
    {
        // With focus and no current tab, the index is -1 and child() gives null.
        return strip()->hasFocus() ? child(strip()->currentIndex()) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> FTabs;
};

QAccessibleInterface *factory(const QString &ClassName, QObject *Object)
{
    // Asked for each class up every object's hierarchy, objects under
    // construction or destruction included: only the classes answered here
    // are touched, each at its own name.
    if (ClassName == u"QComboBox")
        return new TAccessibleComboBox(static_cast<QComboBox *>(Object));
    if (ClassName == u"QTabBar")
        return new TAccessibleTabStrip(static_cast<QTabBar *>(Object));
    // Labels and dialogs get an interface here only after a role was set on them; every other
    // class is left to Qt.
    if (ClassName != u"QLabel" && ClassName != u"QDialog")
        return nullptr;
    auto *widget = static_cast<QWidget *>(Object);
    const QVariant role = widget->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    const auto r = QAccessible::Role(role.toInt());
    // The link role on a label gets the link interface with its plain-text name and press action;
    // any other role, or a dialog, gets a plain widget interface of that role.
    if (r == QAccessible::Link && ClassName == u"QLabel")
        return new TAccessibleLink(static_cast<QLabel *>(widget));
    return new QAccessibleWidget(widget, r);
}

class TKeyboardLink : public QObject {
public:
    // Parented to the label, so the filter is deleted with it.
    TKeyboardLink(QLabel *Label, std::function<void()> Follow) : QObject(Label), FFollow(std::move(Follow))
    {
        Label->setFocusPolicy(Qt::StrongFocus);
        // Room beside the text for the ring.
        const QMargins margins = Label->contentsMargins();
        // Margins of at least 3 pixels on each side leave room for the 3-pixel sideways padding
        // drawRing adds around the text.
        Label->setContentsMargins(std::max(margins.left(), 3), margins.top(), std::max(margins.right(), 3),
                                  margins.bottom());
        Label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        auto *label = static_cast<QLabel *>(Watched);
        switch (Event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(Event)->key();
            // Only Return, Enter and Space are consumed; other keys reach the label.
            if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
                return false;
            FFollow();
            return true;
        }
        case QEvent::MouseButtonRelease:
            // The release is not consumed, so the label still handles it as usual.
            if (static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton)
                FFollow();
            return false;
        case QEvent::Paint:
            if (!label->hasFocus())
                return false;
            // A label draws no focus: its own paint, then the style's ring around the text.
            static_cast<QObject *>(label)->event(Event);
            drawRing(label);
            return true;
        default:
            return false;
        }
    }

private:
    static void drawRing(QLabel *Label)
    {
        QPainter painter(Label);
        QStyleOptionFocusRect option;
        option.initFrom(Label);
        const int flags = int(Label->alignment()) | (Label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        // The ring follows the text's bounding box inside the contents rectangle, laid out with
        // the label's alignment and wrapping, grown 3 pixels sideways and 2 vertically, then
        // clipped to the label.
        option.rect = Label->fontMetrics()
                          .boundingRect(Label->contentsRect(), flags, Label->text())
                          .adjusted(-3, -2, 3, 2)
                          .intersected(Label->rect());
        Label->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, Label);
    }

    std::function<void()> FFollow;
};

void setRole(QWidget *Widget, QAccessible::Role Role)
{
    // The factory is installed first, so any interface made after the property is set carries the
    // role.
    InstallAccessibility();
    Widget->setProperty(roleProperty, int(Role));
    // An interface made before (an event while the form was built) is made again with the role.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(Widget);
    // Only an interface of a different role is dropped; one already of this role is kept.
    if (made && made->role() != Role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void send(QWidget *Widget, QAccessible::Event Kind)
{
    // Events for hidden widgets are not sent.
    if (!Widget->isVisible())
        return;
    QAccessibleEvent event(Widget, Kind);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void InstallAccessibility()
{
    // The lambda runs only on the first call; C++ guards this static's initialisation across
    // threads, and later calls just read it.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void MarkAsLink(QLabel *Label)
{
    setRole(Label, QAccessible::Link);
}

void MakeKeyboardLink(QLabel *Label, std::function<void()> Follow)
{
    new TKeyboardLink(Label, std::move(Follow));
    MarkAsLink(Label);
}

void SetAccessibleRole(QWidget *Widget, QAccessible::Role Role)
{
    setRole(Widget, Role);
}

void AnnounceNameChange(QWidget *Widget)
{
    send(Widget, QAccessible::NameChanged);
}

void AnnounceDescriptionChange(QWidget *Widget)
{
    send(Widget, QAccessible::DescriptionChanged);
}

void AnnounceAlert(QWidget *Widget)
{
    send(Widget, QAccessible::Alert);
}
