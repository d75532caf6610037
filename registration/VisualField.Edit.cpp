/*
 * Three one-line editors share one QLineEdit. The base constructor builds the frame, this
 * constructor puts Edit in the value panel and calls Construct, and the password and digit
 * variants then change Edit in their own constructors, after it is already filled from the field.
 */
#include "registration/VisualField.Edit.h"

#include <QLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

TVisualField_Edit::TVisualField_Edit(TRField *AField, QWidget *Parent) : TVisualField_Common(AField, Parent)
{
    // Edit must exist before Construct, which calls GetFromVariable on it.
    Edit = new QLineEdit(Panel_Value);
    Edit->setObjectName(QStringLiteral("Edit"));
    Panel_Value->layout()->addWidget(Edit);
    connect(Edit, &QLineEdit::textChanged, this, &TVisualField_Edit::ValueChanged);
    Construct();
}

void TVisualField_Edit::SetToVariable()
{
    Field->SetCurrentValue(Edit->text());
}

void TVisualField_Edit::GetFromVariable()
{
    Edit->setText(Field->CurrentValue());
}

QWidget *TVisualField_Edit::InputControl() const
{
    return Edit;
}

void TVisualField_Edit::SetHint(const QString &Hint)
{
    Edit->setToolTip(PlainToolTip(Hint));
}

TVisualField_Password::TVisualField_Password(TRField *AField, QWidget *Parent) : TVisualField_Edit(AField, Parent)
{
    // Only the display is masked; SetToVariable still stores the typed text.
    Edit->setEchoMode(QLineEdit::Password);
}

TVisualField_Numeric::TVisualField_Numeric(TRField *AField, QWidget *Parent) : TVisualField_Edit(AField, Parent)
{
    // The pattern accepts digits only, and the empty text too: typing "12a" keeps "12". The
    // validator is a child of Edit, so it is freed with it.
    Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit));
}
