#pragma once
// The date editor: a date picker showing yyyy-MM-dd, empty (a placeholder in
// the format) until the service gives a date or the user picks one.

#include "registration/VisualField.Common.h"

class QDateEdit;

class TVisualField_DateTime : public TVisualField_Common {
    Q_OBJECT
public:
    TVisualField_DateTime(TRField *AField, QWidget *Parent);

    // An empty picker stores the empty value: no date the user never chose.
    void SetToVariable() override;
    // A value that is not a year-month-day date raises EConvertError.
    void GetFromVariable() override;
    void SetHint(const QString &Hint) override;
    QWidget *InputControl() const override;
    bool IsEmpty() const;

    QDateEdit *DateTimePicker;
};
