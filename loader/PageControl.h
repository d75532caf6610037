#pragma once
// The login dialog's pages. They share one area of a dialog of fixed size,
// so the control is measured by the page on show alone: a hidden page costs
// no text measuring until it is opened. The pages' layouts also wait for the
// control's first show: while the dialog is built, the first page added would
// otherwise be laid out at once, at a size it never has.

#include <QList>
#include <QPointer>
#include <QTabWidget>

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *Parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int Width) const override;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    // Ends the wait: every page lays itself out again, the current one now.
    void enableLayouts();

    QObject *FStack = nullptr;
    QList<QPointer<QWidget>> FWaitingPages;
    bool FShown = false;
};
