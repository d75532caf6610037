#include "loader/SkinEngine.h"

#include "localization/Ini32SaveLoad.h"
#include "localization/Unit_Language.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>

#include <cerrno>

QString SkinFileName(const QString &Name)
{
    return ResourceFolder + QStringLiteral("/skins/") + Name + QStringLiteral(".skinres");
}

TSkin LoadSkinFile(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        throw PlatformErrors::fileOpen(FileName, ENOENT);
    TIni32SaveLoad file(FileName);
    const auto colour = [&](const char *Role) {
        return QColor(file.ReadString(QStringLiteral("Palette"), QString::fromLatin1(Role), QString()));
    };
    TSkin skin;
    skin.ContentPanel = colour("ContentPanel");
    skin.Hyperlink = colour("Hyperlink");
    skin.Text = colour("Text");
    skin.DisabledText = colour("DisabledText");
    skin.Form = colour("Form");
    skin.StyleSheet = file.ReadString(QStringLiteral("Skin"), QStringLiteral("StyleSheet"), QString())
                          .replace(QLatin1String("\\n"), QLatin1String("\n"))
                          .replace(QLatin1String("{skin_folder}"), QFileInfo(FileName).absolutePath());
    return skin;
}

void TSkinEngine::LoadAndActivate(const QString &FileName, const QString &SkinName)
{
    TSkin skin = LoadSkinFile(FileName);
    QPalette palette = QApplication::style()->standardPalette();
    if (skin.Form.isValid()) {
        palette.setColor(QPalette::Window, skin.Form);
        palette.setColor(QPalette::Button, skin.Form);
    }
    palette.setColor(QPalette::WindowText, skin.Text);
    palette.setColor(QPalette::ButtonText, skin.Text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, skin.DisabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, skin.DisabledText);
    palette.setColor(QPalette::Link, skin.Hyperlink);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(skin.StyleSheet);
    FSkin = std::move(skin);
    FSkinName = SkinName;
}

TSkinEngine &SkinEngine()
{
    static TSkinEngine engine;
    return engine;
}
