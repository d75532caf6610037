/*
 * Makes a tab widget measure itself by its current page only and holds back each page's layout
 * until the widget is first shown. The constructor finds the internal stack and watches it. Each
 * page added to the stack before that first show has its layout disabled and queued. showEvent
 * then enables all of them once and activates the current page. The size and height-for-width
 * overrides pass the question on to the current page.
 */
#include "loader/PageControl.h"

#include <QChildEvent>
#include <QLayout>
#include <QStackedWidget>

TPageControl::TPageControl(QWidget *Parent) : QTabWidget(Parent)
{
    auto *stack = findChild<QStackedWidget *>();
    FStack = stack;
    if (stack) {
        stack->installEventFilter(this);
        // Placed by the tab widget when it is shown; without this its first
        // show would size it to fit every page, measuring the hidden ones.
        stack->setAttribute(Qt::WA_Resized);
    }
}

bool TPageControl::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FStack && Event->type() == QEvent::ChildAdded && !FShown) {
        // The queue holds QPointer entries, so a page deleted before the show becomes null and
        // enableLayouts skips it.
        auto *page = qobject_cast<QWidget *>(static_cast<QChildEvent *>(Event)->child());
        // Only layouts that are still enabled are queued, so a layout the page disabled itself
        // stays disabled after the show.
        if (page && page->layout() && page->layout()->isEnabled()) {
            page->layout()->setEnabled(false);
            FWaitingPages.append(page);
        }
    }
    return QTabWidget::eventFilter(Watched, Event);
}

void TPageControl::showEvent(QShowEvent *Event)
{
    QTabWidget::showEvent(Event);
    if (!FShown)
        enableLayouts();
}

void TPageControl::enableLayouts()
{
    FShown = true;
    for (const QPointer<QWidget> &page : std::as_const(FWaitingPages))
        if (page && page->layout())
            page->layout()->setEnabled(true);
    FWaitingPages.clear();
    if (QWidget *page = currentWidget(); page && page->layout())
        page->layout()->activate();
}

QSize TPageControl::sizeHint() const
{
    const QWidget *page = currentWidget();
    return page ? page->sizeHint() : QSize();
}

QSize TPageControl::minimumSizeHint() const
{
    const QWidget *page = currentWidget();
    return page ? page->minimumSizeHint() : QSize();
}

bool TPageControl::hasHeightForWidth() const
{
    const QWidget *page = currentWidget();
    return page && page->hasHeightForWidth();
}

int TPageControl::heightForWidth(int Width) const
{
    const QWidget *page = currentWidget();
    return page ? page->heightForWidth(Width) : -1;
}
