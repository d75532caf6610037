/*
 * Reads a skin file's [Palette] colours and [Skin] style sheet into a TSkin, then turns that TSkin
 * into the application-wide palette and style sheet, keeping the loaded skin and its name in one
 * process-wide engine. LoadAndActivate calls LoadSkinFile first and stores the skin and name only
 * after the palette and style sheet are applied, so a load that throws leaves the previous skin
 * recorded. A colour the file leaves out comes back as an invalid QColor, and each place here that
 * applies a skin colour skips invalid ones, leaving the style's own colour. AccentPalette starts
 * from the application palette as it is when called, so it reflects a skin only after
 * LoadAndActivate has run.
 */
#include "loader/SkinEngine.h"

#include "localization/Ini32SaveLoad.h"
#include "localization/Unit_Language.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>

#include <cerrno>

namespace {

// Setting a role without a group sets it in the Active, Inactive and Disabled groups alike.
void setRole(QPalette &Palette, QPalette::ColorRole Role, const QColor &Colour)
{
    if (Colour.isValid())
        Palette.setColor(Role, Colour);
}

// Touches only the Disabled group, so it must run after setRole, whose value for all groups it
// overrides.
void setDisabledRole(QPalette &Palette, QPalette::ColorRole Role, const QColor &Colour)
{
    if (Colour.isValid())
        Palette.setColor(QPalette::Disabled, Role, Colour);
}

} // namespace

QString SkinFileName(const QString &Name)
{
    // A Name of "Dark" gives <ResourceFolder>/skins/Dark.skinres; the name is used as given, with
    // no check of its letters.
    return ResourceFolder + QStringLiteral("/skins/") + Name + QStringLiteral(".skinres");
}

TSkin LoadSkinFile(const QString &FileName)
{
    // Checked first, so a missing path or a folder raises the file-open error carrying ENOENT
    // before the INI reader is built.
    if (!QFileInfo(FileName).isFile())
        throw PlatformErrors::fileOpen(FileName, ENOENT);
    TIni32SaveLoad file(FileName);
    // Reads one key of [Palette] with an empty default; an empty or unparsable value makes an
    // invalid QColor, which downstream means "not defined by this skin".
    const auto colour = [&](const char *Role) {
        return QColor(file.ReadString(QStringLiteral("Palette"), QString::fromLatin1(Role), QString()));
    };
    TSkin skin;
    skin.ContentPanel = colour("ContentPanel");
    skin.Hyperlink = colour("Hyperlink");
    skin.Text = colour("Text");
    skin.DisabledText = colour("DisabledText");
    skin.Form = colour("Form");
    skin.Field = colour("Field");
    skin.FieldText = colour("FieldText");
    skin.DisabledField = colour("DisabledField");
    skin.Button = colour("Button");
    skin.ButtonText = colour("ButtonText");
    skin.Accent = colour("Accent");
    skin.AccentText = colour("AccentText");
    skin.Selection = colour("Selection");
    skin.SelectionText = colour("SelectionText");
    // Escaped \n sequences become real line breaks first, then each {skin_folder} becomes the
    // file's absolute folder, so url({skin_folder}/a.png) in /x/skins/Dark.skinres becomes
    // url(/x/skins/a.png).
    skin.StyleSheet = file.ReadString(QStringLiteral("Skin"), QStringLiteral("StyleSheet"), QString())
                          .replace(QLatin1String("\\n"), QLatin1String("\n"))
                          .replace(QLatin1String("{skin_folder}"), QFileInfo(FileName).absolutePath());
    return skin;
}

QPalette AccentPalette(const TSkin &Skin)
{
    QPalette palette = QApplication::palette();
    // Only Active and Inactive change, so a disabled accent button keeps the palette's ordinary
    // disabled Button colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (Skin.Accent.isValid())
            palette.setColor(group, QPalette::Button, Skin.Accent);
        if (Skin.AccentText.isValid())
            palette.setColor(group, QPalette::ButtonText, Skin.AccentText);
    }
    return palette;
}

void TSkinEngine::LoadAndActivate(const QString &FileName, const QString &SkinName)
{
    TSkin skin = LoadSkinFile(FileName);
    // Starting from the style's standard palette, not the current application palette, means a
    // colour this skin leaves undefined falls back to the style rather than to the previous skin.
    QPalette palette = QApplication::style()->standardPalette();
    // Form colours Window and Button, but a valid skin.Button set below overrides Button, as a
    // valid ButtonText overrides Text for ButtonText; later calls win.
    if (skin.Form.isValid()) {
        palette.setColor(QPalette::Window, skin.Form);
        palette.setColor(QPalette::Button, skin.Form);
    }
    setRole(palette, QPalette::WindowText, skin.Text);
    setRole(palette, QPalette::ButtonText, skin.Text);
    setRole(palette, QPalette::Link, skin.Hyperlink);
    setRole(palette, QPalette::Base, skin.Field);
    setRole(palette, QPalette::AlternateBase, skin.Field);
    setRole(palette, QPalette::Text, skin.FieldText);
    setRole(palette, QPalette::Button, skin.Button);
    setRole(palette, QPalette::ButtonText, skin.ButtonText);
    setRole(palette, QPalette::Highlight, skin.Selection);
    setRole(palette, QPalette::HighlightedText, skin.SelectionText);
    // PlaceholderText is set in every group, so hints in empty fields use the disabled text colour
    // even in enabled fields.
    if (skin.DisabledText.isValid())
        palette.setColor(QPalette::PlaceholderText, skin.DisabledText);
    // After the roles above, which set every colour group.
    setDisabledRole(palette, QPalette::WindowText, skin.DisabledText);
    setDisabledRole(palette, QPalette::ButtonText, skin.DisabledText);
    setDisabledRole(palette, QPalette::Text, skin.DisabledText);
    setDisabledRole(palette, QPalette::Base, skin.DisabledField);
    QApplication::setPalette(palette);
    // A style sheet, once set, stays in force for every widget; only change it when the skins differ.
    if (qApp->styleSheet() != skin.StyleSheet)
        qApp->setStyleSheet(skin.StyleSheet);
    // Stored only after the palette and style sheet are in force, so SkinName and Skin never
    // describe a skin that failed to load.
    FSkin = std::move(skin);
    FSkinName = SkinName;
}

TSkinEngine &SkinEngine()
{
    // A function-local static, built on the first call and shared by every caller for the rest of
    // the process.
    static TSkinEngine engine;
    return engine;
}
