#pragma once
// The editor of one registration field: a small frame with the field's caption
// and one input control chosen by its type, and the editor list of a page.

#include "registration/RegistrationRec.h"

#include <QFont>
#include <QFrame>
#include <QList>
#include <QPointer>

class QLabel;
class QWheelEvent;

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
    // The input control: the caption's buddy, named by it for screen readers.
    virtual QWidget *InputControl() const = 0;
    // The editor's Tab stops in reading order (the control, then a link).
    virtual QList<QWidget *> TabStops() const { return {InputControl()}; }
    // Shows the warning state: red value panel, the warning text under the
    // field and as the control's tooltip.
    virtual void UpdateUI();

    // Deletes the editor, or, while one of its own handlers runs (a modal
    // window opened from it), hides it and deletes it once that returns.
    void Discard();

    // The font of every field caption (the form's caption font).
    static QFont &CaptionFont();
    // The warning text's red on a form of this colour, light or dark.
    static QColor WarningTextColour(const QColor &Form);
    // The red of a marked field's border.
    static QColor WarningBorderColour() { return QColor(0xff, 0x00, 0x00); }
    // A text from the service as a tooltip that Qt never reads as markup.
    static QString PlainToolTip(const QString &Text);

    bool Created = false;
    TRField *Field; // not owned
    QLabel *Label_Caption;
    QFrame *Panel_Value;
    // The service's reason, under the value while the field is in warning.
    QLabel *Label_Warning;

signals:
    // The user changed the value (not the editor filling itself).
    void Edited();
    // The user's change cleared the field's warning.
    void WarningCleared();

protected:
    // Caption text, GetFromVariable, UpdateUI, then Created.
    void Construct();
    // Every change of the value: a warning clears at the first change.
    void ValueChanged();
    void SetValuePanelRed(bool Red);
    // The warning text under the value, while the field is in warning.
    void ShowWarningText();
    // The field's hint, or its warning text while in warning.
    QString CurrentHint() const;
    // The control's accessible description: the current hint.
    void DescribeControl();
    // Wheel turns over Control go to the page unless Control has the focus.
    void PassWheelUnlessFocused(QWidget *Control);
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // The turn goes to the scroll box the editor sits in.
    void PassWheelToPage(const QWheelEvent &Wheel);

    // Keeps the editor alive while a handler of its own runs a modal window.
    class Busy {
    public:
        explicit Busy(TVisualField_Common &Editor);
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        TVisualField_Common &m_editor;
    };

private:
    int m_busy = 0;
    bool m_discarded = false;
    QList<QWidget *> m_wheelPassers;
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
