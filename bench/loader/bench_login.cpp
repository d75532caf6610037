// How many HTTP requests a login makes when nothing changed on the server
// since the last one: the settings and the update index, no file. Counted at
// the loopback server; the dialogs run offscreen and are driven as a user
// drives them.
#include "bench/support/Figures.h"
#include "tests/loader_forms/LoginRig.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    double requests = -1;
    {
        LoginRig rig;
        rig.answer(QStringLiteral("demo"), rig.settingsAnswer(false));
        rig.start();
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        if (rig.waitForTerminal().isEmpty()) {
            std::fprintf(stderr, "the first login did not start the terminal\n");
            return 1;
        }
        const int before = rig.server.totalRequestCount();
        rig.form->show();
        QElapsedTimer clock;
        clock.start();
        rig.typeAndPressEnter(QStringLiteral("trader"), QStringLiteral("pw"));
        const bool started = !rig.waitForTerminal().isEmpty();
        std::printf("login without changes: %lld ms to the terminal's start, %d requests (first login: %d)\n",
                    qlonglong(clock.elapsed()), rig.server.totalRequestCount() - before, before);
        if (!started)
            return 1;
        requests = rig.server.totalRequestCount() - before;
    }
    PrintFigure("no_change_login_requests", requests, 0);
    return 0;
}
