#pragma once
// For the start-up benchmark: at the window's first paint, write "shown" to
// standard output and end the event loop.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdio>

class ShownProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint) {
            Watched->removeEventFilter(this);
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        }
        return false;
    }
};

inline void ReportWhenShown(QWidget *Window)
{
    Window->installEventFilter(new ShownProbe(Window));
}
