// Renders the progress dialog (a request under way) and the error dialog in
// both skins, with the focus where a keyboard user finds it, to PNG files:
// render_dialogs <output folder>. Run it under a display (xvfb-run -a).
#include "errors/Form_SmartException.h"
#include "loader/SkinEngine.h"
#include "loader/SkinStyle.h"
#include "localization/Unit_Language.h"
#include "platform/Exceptions.h"
#include "server/HTTPDataProvider.h"
#include "server/Unit_Progress.h"
#include "tests/support/TestServer.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// Making the dialog active and processing events lets it paint its focus before grabbing; returns
// false and reports on stderr when the PNG cannot be written.
bool save(QWidget &Dialog, const QString &File)
{
    QApplication::setActiveWindow(&Dialog);
    QApplication::processEvents();
    if (!Dialog.grab().save(File)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(File));
        return false;
    }
    std::printf("%s\n", qPrintable(File));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Set before any widget exists so every dialog is drawn with this style.
    QApplication::setStyle(new TSkinStyle); // as the loader draws its controls
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: render_dialogs <output folder>\n");
        // Exit code 2 for usage, 1 when any image failed to save, 0 otherwise.
        return 2;
    }
    QDir().mkpath(args[0]);
    // These globals are assigned before the TLanguage below is created.
    ResourceFolder = QStringLiteral(ZORVAN_SOURCE_DIR "/resource");
    CurrentLanguageCode = QStringLiteral("en_US");
    TLanguage language;
    TestServer server;
    // Requests to /hang get no answer, so the progress dialog stays up until cancelled.
    server.serveStall(QStringLiteral("/hang"));
    bool saved = true;
    for (const QString &skin : {QStringLiteral("Default"), QStringLiteral("Dark")}) {
        SkinEngine().LoadAndActivate(QStringLiteral(ZORVAN_SOURCE_DIR "/resource/skins/") + skin +
                                         QStringLiteral(".skinres"), QStringLiteral("UserSkin"));
        const QString prefix = args[0] + u'/';
        // Example: the skin "Dark" gives <folder>/progress_dark.png and <folder>/error_dark.png.
        const QString suffix = u'_' + skin.toLower() + QStringLiteral(".png");
        {
            TForm_Progress progress;
            THTTPDataProvider provider;
            provider.URL.SetURL(server.url(QStringLiteral("/hang")));
            // The poll grabs only once the progress dialog is the active modal widget and this
            // request has reached the server.
            const int before = server.requestCount(QStringLiteral("/hang"));
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (QApplication::activeModalWidget() != &progress || server.requestCount(QStringLiteral("/hang")) == before)
                    return;
                poll.stop();
                // save runs first so a later image is still written after an earlier failure;
                // Break then cancels, and the exception it ends HTTPRequest with is caught below.
                saved = save(progress, prefix + QStringLiteral("progress") + suffix) && saved;
                progress.Button_Break->click();
            });
            poll.start(20);
            try {
                progress.HTTPRequest(&provider);
            } catch (const std::exception &) {
                // the cancel
            }
        }
        {
            TForm_SmartException error;
            error.Beep = nullptr;
            error.MakeException(&app, Exception(QStringLiteral("The update index at http://127.0.0.1/update/ could not be read.")),
                                true, QString());
            // After 300 ms the dialog is grabbed and OK is clicked, which ends ShowSimple.
            QTimer::singleShot(300, [&] {
                saved = save(error, prefix + QStringLiteral("error") + suffix) && saved;
                error.Button_OK->click();
            });
            error.ShowSimple();
        }
    }
    // Stalled requests are released before the server is destroyed.
    server.releaseStalled();
    return saved ? 0 : 1;
}
