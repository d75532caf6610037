// Entry point: the main sequence. Settings, the language service, the
// long-lived forms, the login dialog's Start, then the event loop until the
// login dialog closes.
#include "loader/Application.h"
#include "loader/CommonUtils.h"
#include "loader/LoaderSettings.h"
#include "loader/Unit_Zorvan.h"
#include "loader/SkinStyle.h"
#include "loader/VersionUtils.h"
#include "loader/WebStrip.h"
#include "localization/Unit_Language.h"
#include "server/Unit_Progress.h"
#include "server/Unit_ResetPassword.h"
#include "update/Unit_Updater.h"

#ifdef ZORVAN_STARTUP_PROBE
#include "bench/startup/ShownProbe.h"
#endif

#include <memory>

int main(int argc, char **argv)
{
    SetWebStripStartAttributes();
    TApplication app(argc, argv);
    QApplication::setStyle(new TSkinStyle);
    // The dialogs' font for every dialog: each family costs a fallback search,
    // and a page built in another font is measured again when it joins its form.
    // Unhinted, as on high-density screens: fontconfig's slight hinting runs
    // FreeType's auto-hinter over every glyph and face, about a millisecond of
    // each start, for no difference that shows at these sizes.
    QFont font = QApplication::font();
    font.setFamilies(DialogFontFamilies(QStringLiteral("Microsoft Sans Serif")));
    font.setPointSize(8);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    std::unique_ptr<TLanguage> language;
    std::unique_ptr<TForm_Zorvan> loginDialog;
    std::unique_ptr<TForm_Updater> updaterDialog;
    std::unique_ptr<TForm_Progress> progressDialog;
    std::unique_ptr<TForm_ResetPassword> resetPasswordDialog;
    try {
        // Read once now: a damaged version block is reported here, not in
        // the middle of a later error report.
        ExecutableVersion();
        LoadSettings();
        language = std::make_unique<TLanguage>();
        loginDialog = std::make_unique<TForm_Zorvan>();
        updaterDialog = std::make_unique<TForm_Updater>();
        updaterDialog->LoginWindow = loginDialog.get();
        progressDialog = std::make_unique<TForm_Progress>();
        resetPasswordDialog = std::make_unique<TForm_ResetPassword>();
        loginDialog->Start();
    } catch (...) {
        ShowException(loginDialog.get(), std::current_exception());
        return 1;
    }
    CenterFormOn(nullptr, loginDialog.get());
#ifdef ZORVAN_STARTUP_PROBE
    ReportWhenShown(loginDialog.get());
#endif
    loginDialog->show();
    return app.exec();
}
