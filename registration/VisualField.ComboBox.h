#pragma once
// The drop-down list editor: the field's options, chosen from the list only.

#include "registration/VisualField.Common.h"

class QComboBox;

class TVisualField_ComboBox : public TVisualField_Common {
    Q_OBJECT
public:
    TVisualField_ComboBox(TRField *AField, QWidget *Parent);

    void SetToVariable() override;
    void GetFromVariable() override;
    void SetHint(const QString &Hint) override;
    QWidget *InputControl() const override;

    QComboBox *ComboBox;

protected:
    // Typed characters would pick items by their first letters.
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};
