#pragma once
// For the start-up benchmark: once the window's first paint is done, write
// "shown" to standard output and end the process at once; tearing down is
// not start-up and would only overlap the next round. With
// ZORVAN_PROBE_IDLE_MS set, the process instead stays up: that many
// milliseconds after "shown" it writes "idle" and waits to be killed, so that
// its resident memory can be read with the window up.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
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
            QMetaObject::invokeMethod(QCoreApplication::instance(), &ShownProbe::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void report()
    {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        bool idle = false;
        const int idleMs = qEnvironmentVariableIntValue("ZORVAN_PROBE_IDLE_MS", &idle);
        if (!idle)
            std::_Exit(0);
        QTimer::singleShot(idleMs, [] {
            std::fputs("idle\n", stdout);
            std::fflush(stdout);
        });
    }
};

inline void ReportWhenShown(QWidget *Window)
{
    Window->installEventFilter(new ShownProbe(Window));
}
