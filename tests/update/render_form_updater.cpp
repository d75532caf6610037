// Renders the update dialog with several files in flight (a big one named,
// then only small ones counted; the focus on Cancel, as a keyboard user sees
// it; default skin, then the dark one with a "dark_" prefix), and the message box
// of an update that does not fit on the disk, to PNG files, one per language:
// render_form_updater <output folder> [<language code> ...] (default en_US
// de_DE). Run it under a display, e.g. xvfb-run -a.
#include "loader/SkinEngine.h"
#include "loader/SkinStyle.h"
#include "localization/PropertyManager.h"
#include "localization/PropertySaveLoad.h"
#include "update/Unit_Updater.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(new TSkinStyle); // as the loader draws its controls
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: render_form_updater <output folder> [<language code> ...]\n");
        return 2;
    }
    QDir().mkpath(args[0]);
    QStringList codes = args.mid(1);
    if (codes.isEmpty())
        codes = {QStringLiteral("en_US"), QStringLiteral("de_DE")};
    for (const QString &skin : {QStringLiteral("Default"), QStringLiteral("Dark")})
    for (const QString &code : codes) {
        SkinEngine().LoadAndActivate(QStringLiteral(ZORVAN_SOURCE_DIR "/resource/skins/") + skin +
                                         QStringLiteral(".skinres"), QStringLiteral("UserSkin"));
        SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(
            QStringLiteral(ZORVAN_SOURCE_DIR "/resource/language/language_") + code + QStringLiteral(".ini")));
        const QString variant = skin == u"Default" ? code : skin.toLower() + u'_' + code;
        TForm_Updater form;
        form.show();
        QApplication::setActiveWindow(&form);
        // Several files in flight: a big one (named), then only small ones (counted).
        struct Shot {
            const char *suffix;
            QList<TDownloadProgress::TInFlight> inFlight;
        };
        const QList<Shot> shots = {
            {"", {{QStringLiteral("terminal/client_core.dll"), 10000000, 48000000},
                  {QStringLiteral("terminal/help.7z"), 900000, 3100000},
                  {QStringLiteral("readme.txt"), 3000, 7000},
                  {QStringLiteral("terminal/lang/de.ini"), 12000, 31000}}},
            {"_files", {{QStringLiteral("terminal/lang/de.ini"), 12000, 31000},
                        {QStringLiteral("terminal/lang/en.ini"), 4000, 29000},
                        {QStringLiteral("terminal/skins/dark.skin"), 8000, 64000},
                        {QStringLiteral("readme.txt"), 3000, 7000},
                        {QStringLiteral("version.info"), 0, 40},
                        {QStringLiteral("terminal/icons/main.ico"), 20000, 90000}}},
        };
        for (const Shot &shot : shots) {
            TDownloadProgress progress;
            progress.TotalSize = 250000000;
            progress.InFlight = shot.inFlight;
            // Two readings a second apart give the transfer rate.
            for (const qint64 done : {120000000, 132000000}) {
                progress.DoneBytes = done;
                form.ShowProgress(progress);
                QThread::msleep(1000);
                app.processEvents();
            }
            form.ShowProgress(progress);
            app.processEvents();
            const QString file = args[0] + QStringLiteral("/form_updater_") + variant + QLatin1String(shot.suffix) +
                                 QStringLiteral(".png");
            if (!form.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            std::printf("%s\n", qPrintable(file));
        }

        // The box the login shows for it (an information message).
        TDiskSpace space;
        space.folder = QStringLiteral("/home/trader/.local/share/zorvan/APP#07E059A8/");
        space.needed = 13002342;
        space.free = 3250586;
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zorvan Demo"), form.DiskSpaceMessage(space),
                        QMessageBox::Ok);
        box.show();
        app.processEvents();
        const QString boxFile = args[0] + QStringLiteral("/disk_space_") + variant + QStringLiteral(".png");
        if (!box.grab().save(boxFile)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(boxFile));
            return 1;
        }
        std::printf("%s\n", qPrintable(boxFile));
    }
    SetSharedLanguageSaveLoad(nullptr);
    return 0;
}
