// Renders the registration form against the demo service to PNG files: the
// personal page, a rejected e-mail address, the page with every other editor
// (the date still empty and marked, then the focus on its link) and the success view, in both skins and
// both languages: render_form_registration <output folder>. Run it under a display (xvfb-run -a).
#include "demo/server/DemoRegistration.h"
#include "loader/SkinEngine.h"
#include "loader/SkinStyle.h"
#include "localization/PropertySaveLoad.h"
#include "localization/PropertyManager.h"
#include "tests/registration_forms/FormDriver.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

namespace {

bool save(QWidget &Host, const QString &File)
{
    QApplication::processEvents();
    if (!Host.grab().save(File)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(File));
        return false;
    }
    std::printf("%s\n", qPrintable(File));
    return true;
}

bool render(const QString &Folder, const QString &Skin, const QString &Code)
{
    TestServer server;
    DemoRegistration demo(server);
    QWidget host;
    host.setWindowTitle(QStringLiteral("Registration"));
    const TSkin &skin = SkinEngine().Skin();
    QPalette palette = host.palette();
    if (skin.Form.isValid())
        palette.setColor(QPalette::Window, skin.Form);
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *form = new TForm_Registration(&host);
    layout->addWidget(form);
    form->URL = server.url(QStringLiteral("/registration"));
    form->ProviderId = QStringLiteral("demo");
    form->Language = Code;
    form->Entries = QList<TRegistrationEntry>{{QStringLiteral("Demo"), QStringLiteral("demo"), std::nullopt},
                                              {QStringLiteral("Real"), QStringLiteral("real"), std::nullopt}};
    host.resize(300, 470);
    host.show();
    // Active, so that the shots show where the focus is, as a keyboard user sees it.
    QApplication::setActiveWindow(&host);
    form->FocusFirstField();
    const QString prefix = Folder + QStringLiteral("/registration_") + Skin.toLower() + u'_' + Code;
    if (!waitUntil([&] { return form->PageIndex() == 1; }))
        return false;
    fillPersonalPage(*form, QStringLiteral("used@example.com"));
    click(form->Button_Submit);
    if (!waitUntil([&] { return form->State() == rsWarningFields; }) || !save(host, prefix + QStringLiteral("_rejected.png")))
        return false;
    typeInto(*form, QStringLiteral("email"), QStringLiteral("ada@example.com"));
    click(form->Button_Submit);
    if (!waitUntil([&] { return form->PageIndex() == 2; }))
        return false;
    editorOf<TVisualField_ComboBox>(*form, QStringLiteral("country"))->ComboBox->setCurrentIndex(0);
    typeInto(*form, QStringLiteral("phone"), QStringLiteral("4930123456"));
    click(form->Button_Submit); // no date, the agreement not ticked: both marked
    if (!save(host, prefix + QStringLiteral("_editors.png")))
        return false;
    editorOf<TVisualField_CheckBox>(*form, QStringLiteral("terms"))->Label_Value->setFocus(Qt::TabFocusReason);
    if (!save(host, prefix + QStringLiteral("_link_focus.png")))
        return false;
    typeDate(*form, QStringLiteral("birth_date"), QStringLiteral("1990-05-04"));
    tick(*form, QStringLiteral("terms"));
    click(form->Button_Submit);
    return waitUntil([&] { return form->State() == rsRegistrateEnd; }) && save(host, prefix + QStringLiteral("_success.png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(new TSkinStyle); // as the loader draws its controls
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: render_form_registration <output folder>\n");
        return 2;
    }
    QDir().mkpath(args[0]);
    for (const QString &skin : {QStringLiteral("Default"), QStringLiteral("Dark")}) {
        SkinEngine().LoadAndActivate(QStringLiteral(ZORVAN_SOURCE_DIR "/resource/skins/") + skin +
                                         QStringLiteral(".skinres"), QStringLiteral("UserSkin"));
        for (const QString &code : {QStringLiteral("en_US"), QStringLiteral("de_DE")}) {
            SetSharedLanguageSaveLoad(std::make_unique<TPropertySaveLoad>(
                QStringLiteral(ZORVAN_SOURCE_DIR "/resource/language/language_") + code + QStringLiteral(".ini")));
            if (!render(args[0], skin, code))
                return 1;
        }
    }
    SetSharedLanguageSaveLoad(nullptr);
    return 0;
}
