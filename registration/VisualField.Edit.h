/*
 * A line edit editor, and two variants that only adjust its QLineEdit once the base editor is
 * built.
 */
#pragma once
// One-line edit editors: text (also alpha, alphanumeric, e-mail), password
// and digits only.

#include "registration/VisualField.Common.h"

class QLineEdit;

class TVisualField_Edit : public TVisualField_Common {
    Q_OBJECT
public:
    TVisualField_Edit(TRField *AField, QWidget *Parent);

    void SetToVariable() override;
    void GetFromVariable() override;
    void SetHint(const QString &Hint) override;
    QWidget *InputControl() const override;

    // Made by the constructor as a child of Panel_Value, which owns it.
    QLineEdit *Edit;
};

// Masks what is typed.
class TVisualField_Password : public TVisualField_Edit {
    Q_OBJECT
public:
    TVisualField_Password(TRField *AField, QWidget *Parent);
};

// Accepts only digits.
class TVisualField_Numeric : public TVisualField_Edit {
    Q_OBJECT
public:
    TVisualField_Numeric(TRField *AField, QWidget *Parent);
};
