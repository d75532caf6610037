#pragma once
// For the start-up benchmark: once the window's first paint is done, write
// "shown" to standard output and end the process at once; tearing down is
// not start-up and would only overlap the next round.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

class ShownProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint) {
            Watched->removeEventFilter(this);
            // Queued: runs after this paint has been drawn and flushed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

inline void ReportWhenShown(QWidget *Window)
{
    Window->installEventFilter(new ShownProbe(Window));
}
