#pragma once
// Drives the registration form as a user would: finds a field's editor by
// the field id, types, ticks, picks and clicks, and waits with the event
// loop running. Shared by the form tests and the screenshot renderer.

#include "registration/RegistrationForm.h"
#include "registration/VisualField.CheckBox.h"
#include "registration/VisualField.ComboBox.h"
#include "registration/VisualField.DateTime.h"
#include "registration/VisualField.Edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QThread>

#include <functional>

// Runs the event loop until Done or 10 s; returns Done().
inline bool waitUntil(const std::function<bool()> &Done)
{
    QElapsedTimer timer;
    timer.start();
    while (!Done() && timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return Done();
}

template <class Editor = TVisualField_Common>
Editor *editorOf(TForm_Registration &Form, const QString &Id)
{
    return Form.ScrollBox_Fields->findChild<Editor *>(QStringLiteral("VisualField_") + Id);
}

// Replaces the text the way typing does (select all, then the keys).
inline void typeInto(TForm_Registration &Form, const QString &Id, const QString &Text)
{
    QLineEdit *edit = editorOf<TVisualField_Edit>(Form, Id)->Edit;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, Text);
}

inline void tick(TForm_Registration &Form, const QString &Id)
{
    QCheckBox *box = editorOf<TVisualField_CheckBox>(Form, Id)->CheckBox;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

inline void pick(TForm_Registration &Form, const QString &Id, const QString &Shown)
{
    QComboBox *box = editorOf<TVisualField_ComboBox>(Form, Id)->ComboBox;
    box->setCurrentIndex(box->findText(Shown));
}

// Types a date (yyyy-MM-dd) into the date editor, as a user does.
inline void typeDate(TForm_Registration &Form, const QString &Id, const QString &Text)
{
    QDateEdit *picker = editorOf<TVisualField_DateTime>(Form, Id)->DateTimePicker;
    picker->setFocus();
    QTest::keyClicks(picker, Text);
}

inline void click(QPushButton *Button)
{
    QTest::mouseClick(Button, Qt::LeftButton);
}

// The demo service's first page filled in with this e-mail address.
inline void fillPersonalPage(TForm_Registration &Form, const QString &Email)
{
    typeInto(Form, QStringLiteral("first_name"), QStringLiteral("Ada"));
    typeInto(Form, QStringLiteral("last_name"), QStringLiteral("Lovelace"));
    typeInto(Form, QStringLiteral("email"), Email);
    typeInto(Form, QStringLiteral("password"), QStringLiteral("s3cret"));
}
