// Renders the update dialog with sample progress values, and the message box
// of an update that does not fit on the disk, to PNG files, one per language:
// render_form_updater <output folder> [<language code> ...] (default en_US
// de_DE). Run it under a display, e.g. xvfb-run -a.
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
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: render_form_updater <output folder> [<language code> ...]\n");
        return 2;
    }
    QDir().mkpath(args[0]);
    QStringList codes = args.mid(1);
    if (codes.isEmpty())
        codes = {QStringLiteral("en_US"), QStringLiteral("de_DE")};
    for (const QString &code : codes) {
        SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(
            QStringLiteral(ZORVAN_SOURCE_DIR "/resource/language/language_") + code + QStringLiteral(".ini")));
        TForm_Updater form;
        form.show();
        TUpdateThread::TProgress progress;
        progress.FileName = QStringLiteral("bin\\terminal\\client_core.dll");
        progress.FileSize = 48000000;
        progress.TotalSize = 250000000;
        progress.TotalDownloadedBytes = 120000000;
        // Two readings a second apart give the transfer rate.
        for (const qint64 done : {10000000, 22000000}) {
            progress.DownloadedBytes = done;
            form.ShowProgress(progress);
            QThread::msleep(1000);
            app.processEvents();
        }
        const QString file = args[0] + QStringLiteral("/form_updater_") + code + QStringLiteral(".png");
        if (!form.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));

        // The box the login shows for it (an information message).
        TDiskSpace space;
        space.folder = QStringLiteral("/home/trader/.local/share/zorvan/APP#07E059A8/");
        space.needed = 13002342;
        space.free = 3250586;
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zorvan Demo"), form.DiskSpaceMessage(space),
                        QMessageBox::Ok);
        box.show();
        app.processEvents();
        const QString boxFile = args[0] + QStringLiteral("/disk_space_") + code + QStringLiteral(".png");
        if (!box.grab().save(boxFile)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(boxFile));
            return 1;
        }
        std::printf("%s\n", qPrintable(boxFile));
    }
    SetSharedLanguageSaveLoad(nullptr);
    return 0;
}
