// The accessible interfaces the forms share, walked as a screen reader walks them.
#include "platform/Accessibility.h"
#include "tests/errors/PrintQString.h"
#include "tests/support/AccessibleTree.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct Form {
    QDialog dialog;
    QLabel *typeLabel = new QLabel(QStringLiteral("Account &Type"));
    QComboBox *type = new QComboBox;
    QLabel *entryLabel = new QLabel(QStringLiteral("Entry"));
    QComboBox *entry = new QComboBox;
    QLabel *userLabel = new QLabel(QStringLiteral("Username"));
    QLineEdit *user = new QLineEdit;
    QLabel *link = new QLabel(QStringLiteral("Forgot My Password"));
    QPushButton *ok = new QPushButton(QStringLiteral("&Login"));
    QLabel *status = new QLabel(QStringLiteral("Connect to server ..."));
    QProgressBar *progress = new QProgressBar;
    int followed = 0;

    Form()
    {
        InstallAccessibility();
        auto *layout = new QVBoxLayout(&dialog);
        for (QWidget *w : std::initializer_list<QWidget *>{typeLabel, type, entryLabel, entry, userLabel, user, link,
                                                            ok, status, progress})
            layout->addWidget(w);
        type->addItems({QStringLiteral("Real"), QStringLiteral("Demo")});
        entry->setEditable(true);
        entry->addItems({QStringLiteral("Live")});
        typeLabel->setBuddy(type);
        entryLabel->setBuddy(entry);
        userLabel->setBuddy(user);
        MakeKeyboardLink(link, [this] { ++followed; });
        dialog.show();
    }
};

const TAccessibleNode *find(const QList<TAccessibleNode> &Nodes, const QObject *Object)
{
    for (const TAccessibleNode &node : Nodes) {
        if (node.object == Object)
            return &node;
    }
    return nullptr;
}

} // namespace

TEST(AccessibilityTest, CombosAreNamedByTheirLabelAndSayTheirValue)
{
    Form form;
    const QList<TAccessibleNode> nodes = AccessibleWalk(&form.dialog);
    const TAccessibleNode *type = find(nodes, form.type);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->role, QAccessible::ComboBox);
    EXPECT_EQ(type->name, QStringLiteral("Account Type"));
    EXPECT_EQ(type->value, QStringLiteral("Real"));
    const TAccessibleNode *entry = find(nodes, form.entry);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, QStringLiteral("Entry"));
    EXPECT_EQ(entry->value, QStringLiteral("Live"));
    // The label renamed (a language switch) renames the combo box.
    form.typeLabel->setText(QStringLiteral("Kontotyp"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.type)->text(QAccessible::Name), QStringLiteral("Kontotyp"));
    // An explicit name wins.
    form.type->setAccessibleName(QStringLiteral("Konto"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.type)->text(QAccessible::Name), QStringLiteral("Konto"));
}

TEST(AccessibilityTest, ALinkIsALinkFollowedWithEnterSpaceAClickOrItsPress)
{
    Form form;
    EXPECT_EQ(form.link->focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(form.link, Qt::Key_Return);
    QTest::keyClick(form.link, Qt::Key_Space);
    QTest::mouseClick(form.link, Qt::LeftButton);
    QTest::keyClick(form.link, Qt::Key_A);
    EXPECT_EQ(form.followed, 3);
    form.followed = 0;
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(form.link);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Forgot My Password"));
    EXPECT_TRUE(link->state().focusable);
    ASSERT_TRUE(link->actionInterface());
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(form.followed, 1);
}

TEST(AccessibilityTest, EveryFocusableControlIsNamedAsItsLabel)
{
    Form form;
    EXPECT_EQ(NameProblems(&form.dialog), QStringList());
    // A control without a label is found.
    form.userLabel->setBuddy(nullptr);
    const QStringList problems = NameProblems(&form.dialog);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(QStringLiteral("no name"))) << problems.first().toStdString();
}

TEST(AccessibilityTest, AnAlertRoleAndTheAnnouncementsReachTheBridge)
{
    Form form;
    SetAccessibleRole(&form.dialog, QAccessible::AlertMessage);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&form.dialog)->role(), QAccessible::AlertMessage);
    TAccessibleEventRecorder recorder;
    AnnounceAlert(&form.dialog);
    AnnounceNameChange(form.status);
    AnnounceDescriptionChange(form.user);
    form.progress->setValue(40);
    EXPECT_EQ(recorder.of(QAccessible::Alert, &form.dialog).size(), 1);
    EXPECT_EQ(recorder.of(QAccessible::NameChanged, form.status).size(), 1);
    EXPECT_EQ(recorder.of(QAccessible::DescriptionChanged, form.user).size(), 1);
    ASSERT_EQ(recorder.of(QAccessible::ValueChanged, form.progress).size(), 1);
    EXPECT_EQ(recorder.of(QAccessible::ValueChanged, form.progress).first().value, QStringLiteral("40"));
    // Nothing is announced for a hidden control.
    form.status->hide();
    AnnounceNameChange(form.status);
    EXPECT_EQ(recorder.of(QAccessible::NameChanged, form.status).size(), 1);
}

TEST(AccessibilityTest, ATabStripHasPageTabsWithTheCurrentOneSelected)
{
    InstallAccessibility();
    QTabBar strip;
    for (const char *caption : {"Preview", "&Login", "Settings"})
        strip.addTab(QString::fromLatin1(caption));
    strip.setCurrentIndex(1);
    strip.show();
    const QList<TAccessibleNode> nodes = AccessibleWalk(&strip);
    ASSERT_EQ(nodes.size(), 4) << "the strip and its three tabs, no scroll buttons";
    EXPECT_EQ(nodes[0].role, QAccessible::PageTabList);
    EXPECT_EQ(nodes[0].name, QStringLiteral("Login"));
    QStringList names;
    for (int i = 1; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].role, QAccessible::PageTab);
        EXPECT_EQ(nodes[i].state.selected, i == 2) << i;
        EXPECT_TRUE(nodes[i].state.selectable);
        names << nodes[i].name;
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("Preview"), QStringLiteral("Login"), QStringLiteral("Settings")}));
    // Pressing a tab selects it.
    QAccessibleInterface *settings = QAccessible::queryAccessibleInterface(&strip)->child(2);
    ASSERT_TRUE(settings && settings->actionInterface());
    settings->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(strip.currentIndex(), 2);
    EXPECT_TRUE(settings->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&strip)->indexOfChild(settings), 2);
}
