#pragma once
// The editor of one registration field: a small frame with the field's caption
// and one input control chosen by its type, and the editor list of a page.

#include "registration/RegistrationRec.h"

#include <QFont>
#include <QFrame>
#include <QList>
#include <QPointer>

class QLabel;

class TVisualField_Common : public QFrame {
    Q_OBJECT
public:
    // Builds the frame at the end of Parent's editors; the derived editor
    // finishes with Construct once its control exists.
    TVisualField_Common(TRField *AField, QWidget *Parent);

    // Control value into the field.
    virtual void SetToVariable() = 0;
    // Field value into the control.
    virtual void GetFromVariable() = 0;
    // The control's tooltip.
    virtual void SetHint(const QString &Hint) = 0;
    // Shows the warning state: red value panel and the warning text as tooltip.
    virtual void UpdateUI();

    // The font of every field caption (the form's caption font).
    static QFont &CaptionFont();

    bool Created = false;
    TRField *Field; // not owned
    QLabel *Label_Caption;
    QFrame *Panel_Value;

protected:
    // Caption text, GetFromVariable, UpdateUI, then Created.
    void Construct();
    // Every change of the value: a warning clears at the first change.
    void ValueChanged();
    void SetValuePanelRed(bool Red);
};

// The editors of one displayed page; the page owns it while it is shown.
// Freeing it destroys the editors (the last first).
class TVisualFields : public IVisualFields {
public:
    // One editor per visible field, in the page's order, placed in Parent.
    TVisualFields(const TBundleFields &Fields, QWidget *Parent);
    ~TVisualFields() override;
    TVisualFields(const TVisualFields &) = delete;
    TVisualFields &operator=(const TVisualFields &) = delete;

    void SetToVariables() override;
    void UpdateUI() override;
    // Null for types without editor (ftHidden, ftMap) and hidden fields.
    static TVisualField_Common *CreateEditor(TRField *Field, QWidget *Parent);

    // The editors may be gone with their parent: held weakly.
    QList<QPointer<TVisualField_Common>> Items;
    QPointer<QWidget> Parent;

private:
    void DestroyEditors();
};
