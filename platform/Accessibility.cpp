#include "platform/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>

namespace {

const char roleProperty[] = "zorvanAccessibleRole";

QString stripAmpersands(QString Text)
{
    // A single '&' marks a mnemonic, "&&" is a literal one.
    for (int i = 0; i < Text.size(); ++i) {
        if (Text.at(i) == u'&')
            Text.remove(i, 1);
    }
    return Text;
}

// The text of the label whose buddy Widget is, as the eye reads it.
QString buddyText(const QWidget *Widget)
{
    const QWidget *window = Widget->window();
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
            return name.isEmpty() ? buddyText(combo()) : name;
        }
        case QAccessible::Value:
            return combo()->currentText();
        default:
            return QAccessibleWidget::text(Kind);
        }
    }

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
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(label(), &press);
    }
};

QAccessibleInterface *factory(const QString &ClassName, QObject *Object)
{
    auto *widget = qobject_cast<QWidget *>(Object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) {
        const auto r = QAccessible::Role(role.toInt());
        if (r == QAccessible::Link)
            if (auto *label = qobject_cast<QLabel *>(widget))
                return new TAccessibleLink(label);
        return new QAccessibleWidget(widget, r);
    }
    // Asked once for each class up the hierarchy: answer for the class itself only.
    if (ClassName == u"QComboBox")
        return new TAccessibleComboBox(static_cast<QComboBox *>(widget));
    return nullptr;
}

void setRole(QWidget *Widget, QAccessible::Role Role)
{
    InstallAccessibility();
    Widget->setProperty(roleProperty, int(Role));
    // An interface made before (an event while the form was built) is made again with the role.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(Widget);
    if (made && made->role() != Role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void send(QWidget *Widget, QAccessible::Event Kind)
{
    if (!Widget->isVisible())
        return;
    QAccessibleEvent event(Widget, Kind);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void InstallAccessibility()
{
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
