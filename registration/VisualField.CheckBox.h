#pragma once
// The check-box editor for yes/no fields and agreements: an optional link
// (to the terms, say) opening the link window, and a red border while the
// field is in warning.

#include "registration/VisualField.Common.h"

class QBoxLayout;
class QCheckBox;
class QLabel;

class TVisualField_CheckBox : public TVisualField_Common {
    Q_OBJECT
public:
    TVisualField_CheckBox(TRField *AField, QWidget *Parent);

    void SetToVariable() override;
    void GetFromVariable() override;
    void SetHint(const QString &Hint) override;
    QWidget *InputControl() const override;
    // The box, then the link when there is one.
    QList<QWidget *> TabStops() const override;
    // The tooltip is always the warning text; the border shows the warning.
    void UpdateUI() override;
    // Opens the link window on the first option's address.
    void Label_ValueClick();

    QCheckBox *CheckBox;
    QLabel *Label_Value;
    QFrame *Panel_Warning;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void PlaceWarningPanel();
    QBoxLayout *CheckBoxRow();
};
