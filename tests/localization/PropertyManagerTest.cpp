/*
 * Tests TPropertyManager, a QObject placed on a form that reads one INI section and applies each
 * Key=Value line as a property of the form or of a named child, addressed as Component.Property.
 * TestForm builds one control of each kind plus a frame "TopBar" that has its own manager and
 * section. The fixture writes the file lang.ini in a temporary folder and creates managers that
 * the form owns through Qt parenting. LoadLanguage reads the file; with its second argument false
 * it fills only the strings table and leaves properties and frames untouched. A shared store, when
 * set, is read instead of the manager's own LanguageFile, so SetUp clears it for every test.
 */
#include "localization/PropertyManager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The tab page is created without a parent because addTab reparents it into the tab widget.
template <typename T>
T *make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(S(name));
    return w;
}

// A form with the usual controls, a panel, a tab sheet and a frame "TopBar".
struct TestForm {
    // The form is named Form_A and titled "built-in" so a test can tell whether its Caption key
    // was applied.
    TestForm()
    {
        form.setObjectName(S("Form_A"));
        form.setWindowTitle(S("built-in"));
        ok = make<QPushButton>(&form, "Button_OK");
        ok->setText(S("OK"));
        label = make<QLabel>(&form, "Label_Info");
        combo = make<QComboBox>(&form, "CB_Color");
        combo->addItems({S("r"), S("g"), S("b")});
        // Index 1 is selected so tests can check the selection survives replacement of the item
        // texts.
        combo->setCurrentIndex(1);
        // The group holds exactly two radio buttons; an Items list with a different count must
        // leave them alone.
        radios = make<QGroupBox>(&form, "RG_Size");
        make<QRadioButton>(radios, "RB_Small")->setText(S("s"));
        make<QRadioButton>(radios, "RB_Large")->setText(S("l"));
        panel = make<QWidget>(&form, "Panel_X");
        inPanel = make<QPushButton>(panel, "Button_In");
        tabs = make<QTabWidget>(&form, "PageControl");
        page = make<QWidget>(nullptr, "TabSheet_A");
        tabs->addTab(page, S("tab"));
        spin = make<QSpinBox>(&form, "Spin_Count");
        spin->setRange(-1000, 1000);
        dspin = make<QDoubleSpinBox>(&form, "Spin_Rate");
        edit = make<QLineEdit>(&form, "Edit_Name");
        tree = make<QTreeWidget>(&form, "Tree_Nodes");
        tree->setColumnCount(2);
        // Display order is n0, its child n1, then n2, which is the order in which an Items list is
        // applied to the tree.
        auto *root = new QTreeWidgetItem(tree, {S("n0")});
        new QTreeWidgetItem(root, {S("n1")});
        new QTreeWidgetItem(tree, {S("n2")});
        frame = make<QWidget>(&form, "TopBar");
        go = make<QPushButton>(frame, "Button_Go");
        // The frame's manager gets no LanguageFile here; tests that need frame texts set it
        // themselves.
        frameManager = new TPropertyManager(frame);
        frameManager->setObjectName(S("PM_TopBar"));
        frameManager->LanguageSection = S("Frame_TopBar");
    }

    QWidget form;
    QPushButton *ok, *inPanel, *go;
    QLabel *label;
    QComboBox *combo;
    QGroupBox *radios;
    QWidget *panel, *page, *frame;
    QTabWidget *tabs;
    QSpinBox *spin;
    QDoubleSpinBox *dspin;
    QLineEdit *edit;
    QTreeWidget *tree;
    TPropertyManager *frameManager;
};

class PropertyManagerTest : public ::testing::Test {
protected:
    // Without this, a store left by another test would be read instead of each manager's own file.
    void SetUp() override { SetSharedLanguageSaveLoad(nullptr); }

    // A manager on the test form reading the given section text from its own file.
    TPropertyManager *manager(const QByteArray &sectionBody, const char *extra = "")
    {
        // The extra text is placed after the Form_A section, for tests that need more sections in
        // the same file.
        writeFile(QByteArray("[Form_A]\r\n") + sectionBody + "\r\n" + extra);
        auto *m = new TPropertyManager(&f.form);
        m->setObjectName(S("PropertyManager1"));
        m->LanguageFile = file();
        m->LanguageSection = S("Form_A");
        // Makes the two-character escape \n in values a line break; the default separator would
        // not.
        m->SetCommonLineSeparator(S("\\n"));
        return m;
    }

    // A manager on another form, reading Form_A from the file, in the given load mode.
    TPropertyManager *autoLoadingManager(TestForm &t, TAutoLoadType mode)
    {
        auto *m = new TPropertyManager(&t.form);
        m->LanguageFile = file();
        m->LanguageSection = S("Form_A");
        m->LanguageAutoLoad = mode;
        return m;
    }

    void writeFile(const QByteArray &bytes)
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QString file() const { return dir.filePath(S("lang.ini")); }

    QTemporaryDir dir;
    TestForm f;
};

TEST_F(PropertyManagerTest, KeyPathsReachFormAndComponentsIgnoringCase)
{
    // Each case writes one key set to "v" and reads back the control it should reach; an expected
    // "built-in" or empty text means the key must reach nothing. Component names match without
    // regard to case, but the form-name prefix does not: "Form_A.Caption" applies while
    // "form_a.Caption" does not.
    struct { const char *key; std::function<QString(TestForm &)> read; const char *expected; } cases[] = {
        {"Button_OK.Caption", [](TestForm &t) { return t.ok->text(); }, "v"},
        {"button_ok.caption", [](TestForm &t) { return t.ok->text(); }, "v"},
        {"Caption", [](TestForm &t) { return t.form.windowTitle(); }, "v"},
        {"Form_A.Caption", [](TestForm &t) { return t.form.windowTitle(); }, "v"},
        {"form_a.Caption", [](TestForm &t) { return t.form.windowTitle(); }, "built-in"},
        {" Label_Info . text ", [](TestForm &t) { return t.label->text(); }, "v"}, // Qt's own name
        {"TopBar.Button_Go.Caption", [](TestForm &t) { return t.go->text(); }, "v"},
        {"Panel_X.Button_In.Caption", [](TestForm &t) { return t.inPanel->text(); }, ""}, // a panel owns nothing
        {"Button_In.Caption", [](TestForm &t) { return t.inPanel->text(); }, "v"},
        {"Button_Go.Caption", [](TestForm &t) { return t.go->text(); }, ""}, // inside the frame
        {"TabSheet_A.Caption", [](TestForm &t) { return t.tabs->tabText(0); }, "v"},
        {"TabSheet_A.Hint", [](TestForm &t) { return t.tabs->tabToolTip(0); }, "v"},
        {"RG_Size.Caption", [](TestForm &t) { return t.radios->title(); }, "v"},
        {"Button_OK.Hint", [](TestForm &t) { return t.ok->toolTip(); }, "v"},
        {"Edit_Name.Text", [](TestForm &t) { return t.edit->text(); }, "v"},
        {"Nobody.Caption", [](TestForm &t) { return t.form.windowTitle(); }, "built-in"},
    };
    for (const auto &c : cases) {
        // A fresh form for each case, so a value applied by an earlier case cannot satisfy a later
        // one.
        TestForm fresh;
        writeFile(QByteArray("[S]\r\n") + c.key + "=v\r\n");
        TPropertyManager m(&fresh.form);
        m.LanguageFile = file();
        m.LanguageSection = S("S");
        m.LoadLanguage(true, true);
        EXPECT_EQ(c.read(fresh), S(c.expected)) << c.key;
    }
}

TEST_F(PropertyManagerTest, IgnoreListEntries)
{
    // Each entry blocks a different scope: ".Hint" blocks Hint on every component, a component
    // name blocks all its keys, a full key blocks just that key regardless of case, and a bare
    // "Caption" blocks only the form's own caption.
    struct { const char *entry; bool okCaption, okHint, formCaption; } cases[] = {
        {".Hint", true, false, true},
        {"Button_OK", false, false, true},
        {"button_ok.caption", false, true, true},
        {"Caption", true, true, false}, // a bare property name only for the form itself
        {"PropertyManager1", true, true, true},
    };
    for (const auto &c : cases) {
        TestForm fresh;
        // The line PropertyManager1.objectName=x would rename the manager if it were applied.
        writeFile("[S]\r\nButton_OK.Caption=c\r\nButton_OK.Hint=h\r\nCaption=t\r\nPropertyManager1.objectName=x\r\n");
        TPropertyManager m(&fresh.form);
        m.setObjectName(S("PropertyManager1"));
        m.LanguageFile = file();
        m.LanguageSection = S("S");
        m.LanguageComponentIngnoreList = {S(c.entry)};
        m.LoadLanguage(true, true);
        EXPECT_EQ(fresh.ok->text() == S("c"), c.okCaption) << c.entry;
        EXPECT_EQ(fresh.ok->toolTip() == S("h"), c.okHint) << c.entry;
        EXPECT_EQ(fresh.form.windowTitle() == S("t"), c.formCaption) << c.entry;
        EXPECT_EQ(m.objectName(), S("PropertyManager1")) << c.entry; // the manager never localises itself
    }
}

TEST_F(PropertyManagerTest, ValuesOfEverySettableKind)
{
    // One key per kind of value: escaped line break, alignment name, hexadecimal integer, float,
    // boolean, and item lists for a combo box, a radio group and a tree.
    TPropertyManager *m = manager("Label_Info.Caption=Line one\\nLine two\r\n"
                                  "Label_Info.Alignment=taCenter\r\n"
                                  "Spin_Count.value=$10\r\n"
                                  "Spin_Rate.Value=2.5\r\n"
                                  "Edit_Name.Enabled=False\r\n"
                                  "CB_Color.Items=Red; Green;Blue\r\n"
                                  "RG_Size.Items=Small;Large;Huge\r\n"
                                  "Tree_Nodes.Items=A;B;C;D\r\n"
                                  "Tree_Nodes.Columns=Name;Size;Extra\r\n");
    m->LoadLanguage(true, true);
    EXPECT_EQ(f.label->text(), S("Line one\nLine two"));
    EXPECT_EQ(f.label->alignment(), Qt::AlignCenter);
    // "$10" is read as hexadecimal, giving 16; the lower-case property name "value" is also
    // accepted.
    EXPECT_EQ(f.spin->value(), 16);
    EXPECT_DOUBLE_EQ(f.dspin->value(), 2.5);
    EXPECT_FALSE(f.edit->isEnabled());
    ASSERT_EQ(f.combo->count(), 3);
    // Items are split on the item separator and trimmed, so " Green" becomes "Green".
    EXPECT_EQ(f.combo->itemText(0), S("Red"));
    EXPECT_EQ(f.combo->itemText(1), S("Green"));
    EXPECT_EQ(f.combo->currentIndex(), 1);
    // Three items for two radio buttons: the buttons keep their texts.
    EXPECT_EQ(f.radios->findChild<QRadioButton *>(S("RB_Small"))->text(), S("s")); // wrong count: unchanged
    EXPECT_EQ(f.tree->topLevelItem(0)->text(0), S("A"));
    EXPECT_EQ(f.tree->topLevelItem(0)->child(0)->text(0), S("B")); // display order
    EXPECT_EQ(f.tree->topLevelItem(1)->text(0), S("C"));
    // The tree has two columns, so the header takes Name and Size.
    EXPECT_EQ(f.tree->headerItem()->text(1), S("Size"));

    // Two items now fit the two buttons, and Alignment also accepts Qt's own names, of which only
    // the horizontal bits are checked.
    writeFile("[Form_A]\r\nRG_Size.Items=Small;Large\r\nLabel_Info.Alignment=AlignRight\r\n");
    m->LoadLanguage(true, true);
    EXPECT_EQ(f.radios->findChild<QRadioButton *>(S("RB_Large"))->text(), S("Large"));
    EXPECT_EQ(f.label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_F(PropertyManagerTest, BadValuesAndUnknownNamesAreSkipped)
{
    f.spin->setValue(5);
    // The range is widened so that a misread 1234 would be accepted and show up as a failure.
    f.dspin->setRange(0, 10000);
    f.dspin->setValue(3.5);
    // Every line is bad in some way: a non-number, an unknown enum name, an unknown or unsupported
    // property, an empty caption, a non-boolean, and malformed keys with empty or extra segments.
    // None of them may change the control.
    TPropertyManager *m = manager("Spin_Count.Value=abc\r\n"
                                  "Spin_Rate.Value=1,234\r\n" // a thousands separator, not 1234
                                  "Label_Info.Alignment=NoSuchAlignment\r\n"
                                  "Button_OK.NoSuchProperty=x\r\n"
                                  "Button_OK.font=Serif\r\n"
                                  "Button_OK.Caption=\r\n"
                                  "Edit_Name.Enabled=maybe\r\n"
                                  "CB_Color..Caption=x\r\n"
                                  ".=x\r\n"
                                  "Button_OK.Caption.Extra=x\r\n");
    const Qt::Alignment alignment = f.label->alignment();
    m->LoadLanguage(true, true);
    EXPECT_EQ(f.spin->value(), 5);
    EXPECT_DOUBLE_EQ(f.dspin->value(), 3.5);
    EXPECT_EQ(f.label->alignment(), alignment);
    EXPECT_EQ(f.ok->text(), S("OK"));
    EXPECT_TRUE(f.edit->isEnabled());
    // An unknown property name must not be stored as a dynamic property on the control or on the
    // form.
    EXPECT_TRUE(f.ok->dynamicPropertyNames().isEmpty());
    EXPECT_TRUE(f.form.dynamicPropertyNames().isEmpty());
}

TEST_F(PropertyManagerTest, StringsTableAndEvents)
{
    // The strings table comes from a separate [Strings] section in the same file.
    TPropertyManager *m = manager("Button_OK.Caption=Go\r\n", "[Strings]\r\nTitle=Hello\r\nLines=a\\nb\r\n");
    m->LanguageLoadStrings = true;
    // A pre-existing entry under a different case is updated in place, not duplicated.
    m->LanguageStrings().Add(S("TITLE"), S("old"));
    QStringList log;
    m->OnLanguageBeforeLoad = [&](QObject *) { log << S("before"); };
    m->OnLanguageAfterLoad = [&](QObject *) { log << S("after"); };
    // The handler may rewrite the value before it is applied, which is how "Go" becomes "Go!".
    m->OnLanguageLoadProperty = [&](QObject *, QObject *c, const QString &p, QString &v) {
        log << c->objectName() + u'.' + p;
        v += u'!';
    };
    m->OnLanguageLoadString = [&](QObject *, const QString &id, QString &) { log << id; };
    m->LoadLanguage(true, true);
    // Events run before, then each property, then each string, then after; the string id logged is
    // the stored "TITLE", not the file's "Title".
    EXPECT_EQ(log, (QStringList{S("before"), S("Button_OK.Caption"), S("TITLE"), S("Lines"), S("after")}));
    EXPECT_EQ(f.ok->text(), S("Go!"));
    EXPECT_EQ(m->GetString(S("title"), S("x")), S("Hello"));
    EXPECT_EQ(m->LanguageStrings().GetItem(S("title"))->ID(), S("TITLE")); // keeps the stored case
    // In the strings table the escape becomes CRLF, whereas the label property above received a
    // bare LF.
    EXPECT_EQ(m->GetString(S("lines"), S("x")), S("a\r\nb"));
    EXPECT_EQ(m->GetString(S("never"), S("x")), S("x"));

    writeFile("[Strings]\r\nOther=1\r\n"); // nothing is removed by a later load
    m->LoadLanguage(true, false);
    EXPECT_EQ(m->GetString(S("Title"), S("x")), S("Hello"));
    EXPECT_EQ(m->GetString(S("Other"), S("x")), S("1"));
    // Three entries: TITLE and Lines from the first load, plus Other.
    EXPECT_EQ(m->LanguageStrings().Count(), 3);
}

TEST_F(PropertyManagerTest, SeparatorsAndDefaults)
{
    // Without an owner the section defaults to "Main"; with a dialog owner the default is
    // "Dialog".
    TPropertyManager bare(nullptr);
    EXPECT_EQ(bare.LanguageSection, S("Main"));
    EXPECT_EQ(bare.CommonLineSeparator(), S(" || "));
    EXPECT_EQ(bare.CommonItemSeparator(), S(";"));
    // A whitespace-only line separator and an empty item separator are both refused and the
    // previous value is kept; " , " with its spaces is accepted.
    bare.SetCommonLineSeparator(S(" \t "));
    EXPECT_EQ(bare.CommonLineSeparator(), S(" || "));
    bare.SetCommonItemSeparator(S(""));
    EXPECT_EQ(bare.CommonItemSeparator(), S(";"));
    bare.SetCommonItemSeparator(S(" , "));
    EXPECT_EQ(bare.CommonItemSeparator(), S(" , "));
    QDialog dialog;
    EXPECT_EQ(TPropertyManager(&dialog).LanguageSection, S("Dialog"));

    writeFile("[Main]\r\nCaption=x\r\n[Strings]\r\nA=one || two\r\n");
    bare.LanguageFile = file();
    bare.LanguageLoadStrings = true;
    // An empty line separator is refused as well, so " || " still splits the stored value in the
    // check below.
    bare.SetCommonLineSeparator(QString());
    // Properties need an owner, so only the strings table is filled.
    bare.LoadLanguage(true, true); // no owner: only the strings act
    EXPECT_EQ(bare.GetString(S("a"), QString()), S("one\r\ntwo"));
}

TEST_F(PropertyManagerTest, SharedStoreWinsOverOwnFile)
{
    TPropertyManager *m = manager("Button_OK.Caption=own\r\n");
    QFile shared(dir.filePath(S("shared.ini")));
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write("[Form_A]\r\nButton_OK.Caption=shared\r\n");
    shared.close();
    SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(shared.fileName()));
    // The shared store takes precedence; once it is cleared, the same manager reads its own file
    // again.
    m->LoadLanguage(true, true);
    EXPECT_EQ(f.ok->text(), S("shared"));
    SetSharedLanguageSaveLoad(nullptr);
    m->LoadLanguage(true, true);
    EXPECT_EQ(f.ok->text(), S("own"));
}

TEST_F(PropertyManagerTest, FramesAreLocalisedFromTheirOwnSection)
{
    TPropertyManager *m = manager("Button_OK.Caption=form", "[Frame_TopBar]\r\nButton_Go.Caption=frame\r\nCaption=x\r\n");
    int frameLoads = 0;
    f.frameManager->OnLanguageAfterLoad = [&](QObject *) { ++frameLoads; };
    // Without a shared store the frame manager needs the file itself, otherwise it has nothing to
    // read.
    f.frameManager->LanguageFile = file();
    m->LoadLanguage(true, true);
    EXPECT_EQ(f.ok->text(), S("form"));
    // The form's load also drives the frame manager, which reads its own section, exactly once per
    // load.
    EXPECT_EQ(f.go->text(), S("frame"));
    EXPECT_EQ(frameLoads, 1);
    m->LoadLanguage(true, false); // strings only: frames untouched
    EXPECT_EQ(frameLoads, 1);
}

TEST_F(PropertyManagerTest, EmbeddedDialogIsNotAFrame)
{
    auto *embedded = make<QDialog>(&f.form, "Form_Embedded");
    embedded->setWindowFlags(Qt::Widget);
    auto *inner = make<QPushButton>(embedded, "Button_Inner");
    auto *innerManager = new TPropertyManager(embedded);
    innerManager->LanguageSection = S("Form_Embedded");
    TPropertyManager *m = manager("Button_Inner.Caption=reached", "[Form_Embedded]\r\nButton_Inner.Caption=own\r\n");
    innerManager->LanguageFile = file();
    m->LoadLanguage(true, true);
    // The outer manager reaches neither the dialog nor its button, even though its section names
    // Button_Inner.
    EXPECT_EQ(inner->text(), QString());
    innerManager->LoadLanguage(true, true);
    EXPECT_EQ(inner->text(), S("own"));
}

TEST_F(PropertyManagerTest, AutoLoadModes)
{
    writeFile("[Form_A]\r\nButton_OK.Caption=loaded\r\n");
    {
        // After create: the form's own code has run first, then the texts.
        TestForm t;
        auto *m = autoLoadingManager(t, altAfterCreate);
        // OnCreate must fire once, however often FormCreated is called.
        int created = 0;
        m->OnCreate = [&](QObject *) { ++created; };
        t.ok->setText(S("constructor"));
        EXPECT_EQ(t.ok->text(), S("constructor"));
        m->FormCreated();
        EXPECT_EQ(t.ok->text(), S("loaded"));
        t.ok->setText(S("changed"));
        m->FormCreated(); // once only
        // Processes any load posted at construction, to show that it cannot overwrite the later
        // change either.
        QCoreApplication::processEvents();
        EXPECT_EQ(t.ok->text(), S("changed"));
        EXPECT_EQ(created, 1);
    }
    {
        // Without the call: at the latest when shown.
        TestForm t;
        // The manager is not called again: the load must still happen on its own.
        autoLoadingManager(t, altAfterCreate);
        t.form.show();
        EXPECT_EQ(t.ok->text(), S("loaded"));
    }
    {
        // Without the call: when the event loop runs.
        TestForm t;
        autoLoadingManager(t, altAfterCreate);
        QCoreApplication::processEvents();
        EXPECT_EQ(t.ok->text(), S("loaded"));
    }
    {
        // Before show: every show, before the form's own show handling.
        TestForm t;
        auto *m = autoLoadingManager(t, altBeforeShow);
        // In this mode FormCreated loads nothing; each show reapplies the texts and overwrites
        // changes made in between.
        m->FormCreated();
        EXPECT_EQ(t.ok->text(), S("OK"));
        t.form.show();
        EXPECT_EQ(t.ok->text(), S("loaded"));
        t.form.hide();
        t.ok->setText(S("changed"));
        t.form.show();
        EXPECT_EQ(t.ok->text(), S("loaded"));
    }
    {
        // None; and a deleted manager leaves the form alone.
        TestForm t;
        auto *m = autoLoadingManager(t, altNone);
        QCoreApplication::processEvents();
        t.form.show();
        EXPECT_EQ(t.ok->text(), S("OK"));
        m->LanguageAutoLoad = altBeforeShow;
        // The mode is changed just before deletion, to show that a deleted manager no longer
        // reacts to shows.
        delete m;
        t.form.hide();
        t.form.show();
        EXPECT_EQ(t.ok->text(), S("OK"));
    }
}

} // namespace
