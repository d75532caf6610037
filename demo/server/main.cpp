// zorvan_demo_server PORT [--terminal PATH] [--folder DIR] [--delay MS] [--sign KEY [--publisher TOOL]]
//
// Builds the demo's update folders (in DIR, else in a temporary folder removed
// at exit) from the demo terminal (PATH, else zorvan_demo_terminal beside this
// program), with KEY published and signed by the publisher's tool (TOOL, else
// zorvan-publish in the folder above this program), serves them on 127.0.0.1:PORT (0: a free port) and prints the port
// as the first line on stdout; every answer waits MS milliseconds first (0).
// Runs until SIGINT or SIGTERM.
#include "demo/server/DemoContent.h"
#include "demo/server/DemoServer.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

struct Options {
    int port = -1;
    QString terminal;
    QString folder;
    QString key;
    QString publisher;
    int delay = 0;
};

bool parse(const QStringList &args, Options &options)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        const std::pair<const char16_t *, QString *> texts[] = {{u"--terminal", &options.terminal},
                                                                 {u"--folder", &options.folder},
                                                                 {u"--sign", &options.key},
                                                                 {u"--publisher", &options.publisher}};
        const auto text = std::find_if(std::begin(texts), std::end(texts),
                                       [&](const auto &t) { return arg == QString::fromUtf16(t.first); });
        if (text != std::end(texts) && i + 1 < args.size()) {
            *text->second = args[++i];
        } else if (arg == QStringLiteral("--delay") && i + 1 < args.size()) {
            bool ok = false;
            options.delay = args[++i].toInt(&ok);
            if (!ok || options.delay < 0)
                return false;
        } else {
            bool ok = false;
            options.port = arg.toInt(&ok);
            if (!ok || options.port < 0 || options.port > 65535)
                return false;
        }
    }
    return options.port >= 0;
}

int waitForStopSignal(const sigset_t &stopSignals)
{
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return signal;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments(), options)) {
        std::fprintf(stderr, "usage: zorvan_demo_server PORT [--terminal PATH] [--folder DIR] [--delay MS] "
                             "[--sign KEY [--publisher TOOL]]\n");
        return 2;
    }
    if (options.terminal.isEmpty())
        options.terminal = app.applicationDirPath() + QStringLiteral("/zorvan_demo_terminal");
    QTemporaryDir temporary;
    const QString folder = options.folder.isEmpty() ? temporary.path() : options.folder;
    try {
        std::optional<DemoPublisher> publisher;
        if (!options.key.isEmpty())
            publisher = DemoPublisher{options.publisher.isEmpty()
                                          ? app.applicationDirPath() + QStringLiteral("/../zorvan-publish")
                                          : options.publisher,
                                      options.key};
        buildDemoContent(folder, options.terminal, publisher);
        DemoServer server(options.port, folder);
        server.setAnswerDelay(options.delay);
        std::printf("%d\n", server.port());
        std::fflush(stdout);
        std::fprintf(stderr,
                     "demo server: http://127.0.0.1:%d/config?entry=demo (entries demo, closed, broken, cached); "
                     "serving %s\n",
                     server.port(), qPrintable(folder));
        waitForStopSignal(stopSignals);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo server: %s\n", e.what());
        return 1;
    }
    return 0;
}
