#pragma once
// The password-reset dialog, created once at start-up. Its pages and the
// reset flow come with the password-reset work; until then it is an empty,
// localised form.

#include <QDialog>

class TPropertyManager;

class TForm_ResetPassword : public QDialog {
    Q_OBJECT
public:
    explicit TForm_ResetPassword(QWidget *AOwner = nullptr);

    TPropertyManager *PropertyManager() const { return FPropertyManager; }

private:
    TPropertyManager *FPropertyManager;
};
