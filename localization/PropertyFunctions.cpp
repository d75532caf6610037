/*
 * Resolves dotted keys such as "Frame1.Button_OK.Caption" to a component owned by a form or frame
 * and one of its properties, then writes text into that property. Ownership shapes every search:
 * walkOwned goes depth first through children but does not descend into any child that owns
 * components itself, so FindOwnedComponent, OwnedComponents and ResolvePath never look inside an
 * embedded frame or dialog. Setting has two steps: resolveTarget maps a language-file name or a Qt
 * property name to a Target kind, and SetPropertyText converts the text and applies it for that
 * kind. CanSetProperty runs only the first step.
 */
#include "localization/PropertyFunctions.h"

#include "localization/PropertyManager.h"
#include "platform/Conversions.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <optional>

namespace PropertyFunctions {

namespace {

// A window, or a dialog embedded in another form.
bool isForm(const QObject *c)
{
    // A top-level widget counts as a form, and so does any QDialog, even one embedded as a
    // non-window child; null and non-widget objects never do.
    return c && c->isWidgetType()
           && (static_cast<const QWidget *>(c)->isWindow() || qobject_cast<const QDialog *>(c));
}

} // namespace

// Only direct children are checked, so a manager further down does not make this widget a frame; a
// form with a manager is still not a frame.
bool IsFrame(const QObject *Component)
{
    if (!Component || !Component->isWidgetType() || isForm(Component))
        return false;
    for (const QObject *child : Component->children())
        if (qobject_cast<const TPropertyManager *>(child))
            return true;
    return false;
}

bool OwnsComponents(const QObject *Component)
{
    return isForm(Component) || IsFrame(Component);
}

namespace {

// Depth first, in child order; frames and embedded forms are visited but not entered.
template <typename Visit>
bool walkOwned(QObject *parent, Visit &&visit)
{
    for (QObject *child : parent->children()) {
        // The visitor sees every child, frames and forms included, before the recursion test;
        // returning true stops the whole walk and the true result passes up through every level.
        if (visit(child))
            return true;
        if (!OwnsComponents(child) && walkOwned(child, visit))
            return true;
    }
    return false;
}

} // namespace

QList<QObject *> OwnedComponents(QObject *Root)
{
    QList<QObject *> result;
    // A root that is neither a form nor a frame owns nothing, so a plain panel yields an empty
    // list.
    if (!OwnsComponents(Root))
        return result;
    walkOwned(Root, [&](QObject *c) {
        result.append(c);
        return false;
    });
    return result;
}

QObject *FindOwnedComponent(QObject *Root, const QString &Name)
{
    // An empty name would match the first unnamed object, so it is refused up front.
    if (Name.isEmpty() || !OwnsComponents(Root))
        return nullptr;
    QObject *found = nullptr;
    walkOwned(Root, [&](QObject *c) {
        // Names match ignoring case, and the first hit in depth-first child order wins, so a later
        // component with the same name is never reached.
        if (c->objectName().compare(Name, Qt::CaseInsensitive) != 0)
            return false;
        found = c;
        return true;
    });
    return found;
}

QObject *ResolvePath(QObject *Root, const QString &Key, QString &PropertyName)
{
    // Example: "Frame1.Button_OK.Caption" looks up Frame1 among Root's owned components, then
    // Button_OK among Frame1's, and leaves "Caption" in PropertyName; a key without a dot
    // addresses a property of Root itself.
    const QString key = Key.trimmed();
    qsizetype dot = key.indexOf(u'.');
    if (dot < 0) {
        PropertyName = key;
        return Root;
    }
    QObject *component = Root;
    const QString first = key.left(dot).trimmed();
    QString rest = key.mid(dot + 1).trimmed();
    // The first segment may name the root itself, compared here with exact case, so
    // "MainForm.Caption" on a form named MainForm targets the form; a null Root goes to the
    // search, which returns null.
    if (!Root || first != Root->objectName())
        component = FindOwnedComponent(Root, first);
    // Each further segment must be owned by the previous component, so only forms and frames can
    // be intermediate steps; a plain container in the middle ends the walk with null.
    while (component && (dot = rest.indexOf(u'.')) >= 0) {
        component = FindOwnedComponent(component, rest.left(dot).trimmed());
        rest = rest.mid(dot + 1).trimmed();
    }
    PropertyName = rest;
    return component;
}

namespace {

// Meta writes through the stored QMetaProperty; every other kind has its own branch in
// SetPropertyText.
enum class Kind {
    None,
    Meta,        // a property of the meta-object
    TabText,     // Caption of a tab page
    TabToolTip,  // Hint of a tab page
    ComboItems,  // string list that may change its length
    ListItems,   // QListWidget items, same length only
    RadioItems,  // radio buttons of a group box, same length only
    MemoLines,   // lines of a plain or rich text edit, same length only
    TreeNodes,   // node texts in display order
    ListColumns, // column captions of a tree or table widget
};

struct Target {
    Kind kind = Kind::None;
    QMetaProperty property;
};

// Only writable enum, string, integer, floating, bool and string-list properties pass, because
// those are the only types convert produces.
bool settableType(const QMetaProperty &p)
{
    if (!p.isWritable())
        return false;
    if (p.isEnumType())
        return true;
    switch (p.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::QStringList:
        return true;
    default:
        return false;
    }
}

// Exact name first, then ignoring case (the language files' names are capitalised).
std::optional<QMetaProperty> metaProperty(const QObject *c, const QString &name)
{
    const QMetaObject *mo = c->metaObject();
    const int exact = mo->indexOfProperty(name.toLatin1().constData());
    if (exact >= 0)
        return mo->property(exact);
    // propertyCount includes inherited properties, so base-class properties match too; the first
    // case-insensitive match in index order wins.
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (QString::fromLatin1(mo->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
            return mo->property(i);
    return std::nullopt;
}

// An absent or unsettable property yields Kind::None, which lets Caption move on through its list
// of candidate names.
Target metaTarget(const QObject *c, const char *name)
{
    const QMetaObject *mo = c->metaObject();
    const int i = mo->indexOfProperty(name);
    if (i >= 0 && settableType(mo->property(i)))
        return {Kind::Meta, mo->property(i)};
    return {};
}

// A QTabWidget keeps its pages in an internal QStackedWidget, so a page's grandparent is the tab
// widget; indexOf confirms the widget is one of its pages.
QTabWidget *tabWidgetOfPage(QObject *c)
{
    if (!c->isWidgetType() || !qobject_cast<QStackedWidget *>(c->parent()))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(c->parent()->parent());
    return tabs && tabs->indexOf(static_cast<QWidget *>(c)) >= 0 ? tabs : nullptr;
}

QList<QRadioButton *> radioButtons(QObject *c)
{
    // Only direct children count, so radio buttons inside a nested container widget are not part
    // of the group's Items.
    return c->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
}

bool is(const QString &name, const char *specName)
{
    return name.compare(QLatin1String(specName), Qt::CaseInsensitive) == 0;
}

Target resolveTarget(QObject *c, const QString &name)
{
    if (!c || name.isEmpty())
        return {};
    // Caption is tried in order: the tab text of a tab page, a window's title, then the first
    // settable of text, title and windowTitle, so a button's caption goes to text and a group
    // box's to title.
    if (is(name, "Caption")) {
        if (tabWidgetOfPage(c))
            return {Kind::TabText, {}};
        if (c->isWidgetType() && static_cast<QWidget *>(c)->isWindow())
            return metaTarget(c, "windowTitle");
        for (const char *qtName : {"text", "title", "windowTitle"}) {
            const Target t = metaTarget(c, qtName);
            if (t.kind != Kind::None)
                return t;
        }
        return {};
    }
    if (is(name, "Hint"))
        return tabWidgetOfPage(c) ? Target{Kind::TabToolTip, {}} : metaTarget(c, "toolTip");
    if (is(name, "Text")) {
        // Text maps to the whole plain text of an editor and to currentText of a combo box.
        if (qobject_cast<QPlainTextEdit *>(c) || qobject_cast<QTextEdit *>(c))
            return metaTarget(c, "plainText");
        if (qobject_cast<QComboBox *>(c))
            return metaTarget(c, "currentText");
        return metaTarget(c, "text");
    }
    if (is(name, "Items")) {
        if (qobject_cast<QComboBox *>(c))
            return {Kind::ComboItems, {}};
        if (qobject_cast<QListWidget *>(c))
            return {Kind::ListItems, {}};
        if (qobject_cast<QTreeWidget *>(c))
            return {Kind::TreeNodes, {}};
        // A group box has Items only while it holds radio buttons; an empty one reports the name
        // as not settable.
        if (qobject_cast<QGroupBox *>(c) && !radioButtons(c).isEmpty())
            return {Kind::RadioItems, {}};
        return {};
    }
    if (is(name, "Lines") && (qobject_cast<QPlainTextEdit *>(c) || qobject_cast<QTextEdit *>(c)))
        return {Kind::MemoLines, {}};
    if (is(name, "Columns") && (qobject_cast<QTreeWidget *>(c) || qobject_cast<QTableWidget *>(c)))
        return {Kind::ListColumns, {}};
    // Dynamic properties are not listed by the meta-object, so this lookup cannot match one and
    // nothing new is ever created.
    const std::optional<QMetaProperty> p = metaProperty(c, name);
    if (p && settableType(*p))
        return {Kind::Meta, *p};
    return {};
}

// Qt's line break inside widget texts is LF.
QString qtText(const QString &value)
{
    QString text = value;
    // Example: "Line1\r\nLine2" becomes "Line1\nLine2"; a lone CR stays as it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// For an enum named Alignment the three classic names are tried first; then Qt's own key, or keys
// joined by "|" for a flag enum; then any single key ignoring case. Example: "taCenter" gives
// Qt::AlignCenter.
bool enumValue(const QMetaEnum &e, const QString &text, int &value)
{
    // The classic alignment names.
    static const struct { const char *name; int value; } alignments[] = {
        {"taLeftJustify", Qt::AlignLeft | Qt::AlignVCenter},
        {"taCenter", Qt::AlignCenter},
        {"taRightJustify", Qt::AlignRight | Qt::AlignVCenter},
    };
    if (QLatin1String(e.name()) == QLatin1String("Alignment")) {
        for (const auto &a : alignments) {
            if (text.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0) {
                value = a.value;
                return true;
            }
        }
    }
    bool ok = false;
    const QByteArray key = text.trimmed().toLatin1();
    value = e.isFlag() ? e.keysToValue(key.constData(), &ok) : e.keyToValue(key.constData(), &ok);
    if (ok)
        return true;
    for (int i = 0; i < e.keyCount(); ++i) {
        if (QString::fromLatin1(e.key(i)).compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
            value = e.value(i);
            return true;
        }
    }
    return false;
}

// Any text that does not parse yields nullopt, so the caller writes nothing. The current value
// matters only for string lists, where a different item count is refused.
std::optional<QVariant> convert(const QMetaProperty &p, const QString &value, const QString &separator,
                                const QVariant &current)
{
    if (p.isEnumType()) {
        int v;
        if (!enumValue(p.enumerator(), value, v))
            return std::nullopt;
        return QVariant(v);
    }
    switch (p.metaType().id()) {
    case QMetaType::QString:
        return QVariant(qtText(value));
    case QMetaType::Int: {
        int v;
        if (!TryStrToInt(value, v))
            return std::nullopt;
        return QVariant(v);
    }
    case QMetaType::UInt: {
        qint64 v;
        // A 64-bit parse checks the unsigned range, so "-1" and "4294967296" fail instead of
        // wrapping.
        if (!TryStrToInt64(value, v) || v < 0 || v > qint64(std::numeric_limits<uint>::max()))
            return std::nullopt;
        return QVariant(uint(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double v;
        if (!TryStrToFloat(value, v, LocaleDecimalSeparator()))
            return std::nullopt;
        // Float properties are parsed as double and narrowed afterwards.
        return p.metaType().id() == QMetaType::Float ? QVariant(float(v)) : QVariant(v);
    }
    case QMetaType::Bool:
        // Only True and False are accepted, in any case and with surrounding blanks ignored; "1"
        // and "0" fail.
        if (value.trimmed().compare(u"True", Qt::CaseInsensitive) == 0)
            return QVariant(true);
        if (value.trimmed().compare(u"False", Qt::CaseInsensitive) == 0)
            return QVariant(false);
        return std::nullopt;
    case QMetaType::QStringList: {
        const QStringList items = StringToList(value, separator);
        if (items.size() != current.toStringList().size())
            return std::nullopt;
        return QVariant(items);
    }
    default:
        return std::nullopt;
    }
}

QStringList memoLines(const QString &text)
{
    // An empty editor counts as zero lines, not as one empty line; text that ends in LF counts a
    // trailing empty line.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace

// Only the name mapping runs, so true says nothing about whether a given value will convert or
// meet the length rules.
bool CanSetProperty(QObject *Component, const QString &PropertyName)
{
    return resolveTarget(Component, PropertyName).kind != Kind::None;
}

bool SetPropertyText(QObject *Component, const QString &PropertyName, const QString &Value,
                     const QString &ItemSeparator)
{
    const Target target = resolveTarget(Component, PropertyName);
    switch (target.kind) {
    case Kind::None:
        return false;
    case Kind::Meta: {
        // The current value is read because a string-list conversion must match its length; a
        // failed write also returns false.
        const std::optional<QVariant> v = convert(target.property, Value, ItemSeparator,
                                                  target.property.read(Component));
        return v && target.property.write(Component, *v);
    }
    case Kind::TabText:
    case Kind::TabToolTip: {
        // tabs is non-null, because resolveTarget returns the tab kinds only after tabWidgetOfPage
        // found a tab widget.
        QTabWidget *tabs = tabWidgetOfPage(Component);
        const int index = tabs->indexOf(static_cast<QWidget *>(Component));
        if (target.kind == Kind::TabText)
            tabs->setTabText(index, qtText(Value));
        else
            tabs->setTabToolTip(index, qtText(Value));
        return true;
    }
    case Kind::ComboItems: {
        auto *combo = static_cast<QComboBox *>(Component);
        const QStringList items = StringToList(Value, ItemSeparator);
        const int selected = combo->currentIndex();
        // Filling the list is no user choice: the form's change handlers stay quiet.
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItems(items);
        // The old selection is kept only while the new list is long enough; example: index 3 with
        // a three-item list becomes -1.
        combo->setCurrentIndex(selected < combo->count() ? selected : -1);
        return true;
    }
    case Kind::ListItems: {
        auto *list = static_cast<QListWidget *>(Component);
        const QStringList items = StringToList(Value, ItemSeparator);
        // Items are renamed in place, never added or removed, so a count mismatch rejects the
        // whole value and nothing changes.
        if (items.size() != list->count())
            return false;
        for (int i = 0; i < items.size(); ++i)
            list->item(i)->setText(items[i]);
        return true;
    }
    case Kind::RadioItems: {
        const QList<QRadioButton *> buttons = radioButtons(Component);
        const QStringList items = StringToList(Value, ItemSeparator);
        if (items.size() != buttons.size())
            return false;
        for (int i = 0; i < items.size(); ++i)
            buttons[i]->setText(items[i]);
        return true;
    }
    case Kind::MemoLines: {
        const QStringList items = StringToList(Value, ItemSeparator);
        if (auto *plain = qobject_cast<QPlainTextEdit *>(Component)) {
            if (items.size() != memoLines(plain->toPlainText()).size())
                return false;
            // The lines are joined with LF; setPlainText on a QTextEdit also drops any rich
            // formatting.
            plain->setPlainText(items.join(u'\n'));
        } else {
            auto *rich = static_cast<QTextEdit *>(Component);
            if (items.size() != memoLines(rich->toPlainText()).size())
                return false;
            rich->setPlainText(items.join(u'\n'));
        }
        return true;
    }
    case Kind::TreeNodes: {
        auto *tree = static_cast<QTreeWidget *>(Component);
        const QStringList items = StringToList(Value, ItemSeparator);
        int n = 0;
        // Nodes are renamed in pre-order, first column only; extra values or extra nodes are left
        // alone, and the result is true whatever the counts.
        for (QTreeWidgetItemIterator it(tree); *it && n < items.size(); ++it, ++n)
            (*it)->setText(0, items[n]);
        return true;
    }
    case Kind::ListColumns: {
        const QStringList items = StringToList(Value, ItemSeparator);
        if (auto *tree = qobject_cast<QTreeWidget *>(Component)) {
            // Captions go to as many columns as both sides have.
            for (int i = 0; i < tree->columnCount() && i < items.size(); ++i)
                tree->headerItem()->setText(i, items[i]);
        } else {
            auto *table = static_cast<QTableWidget *>(Component);
            for (int i = 0; i < table->columnCount() && i < items.size(); ++i) {
                // horizontalHeaderItem returns null for a column with no header item, so one is
                // created there and the table takes ownership.
                if (QTableWidgetItem *item = table->horizontalHeaderItem(i))
                    item->setText(items[i]);
                else
                    table->setHorizontalHeaderItem(i, new QTableWidgetItem(items[i]));
            }
        }
        return true;
    }
    }
    return false;
}

} // namespace PropertyFunctions
