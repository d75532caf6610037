#pragma once
// The skin engine: one active skin, loaded from a skin file. A skin file is
// INI text. Its [Palette] section holds colours as #RRGGBB: the roles the
// dialogs colour themselves (ContentPanel, Hyperlink, Text, DisabledText,
// Form) and the look of the controls (Field and FieldText for edit boxes,
// DisabledField, Button and ButtonText, Accent and AccentText for the main
// action buttons, Selection and SelectionText). A Qt style sheet may follow
// in the StyleSheet key of [Skin] (line breaks written as \n; {skin_folder}
// stands for the skin file's folder, for images beside it); the skins that
// ship have none, since any style sheet restyles every widget of the process
// and is the most expensive step of start-up.

#include <QColor>
#include <QString>

class QPalette;

struct TSkin {
    QColor ContentPanel; // background of content panels
    QColor Hyperlink;
    QColor Text;         // normal text
    QColor DisabledText;
    QColor Form;         // invalid when the skin defines none
    // The controls; each is invalid when the skin leaves it to the style.
    QColor Field;
    QColor FieldText;
    QColor DisabledField;
    QColor Button;
    QColor ButtonText;
    QColor Accent;
    QColor AccentText;
    QColor Selection;
    QColor SelectionText;
    QString StyleSheet;
};

// <resource folder>/skins/<name>.skinres
QString SkinFileName(const QString &Name);

// Reads a skin file; a missing file raises EFOpenError.
TSkin LoadSkinFile(const QString &FileName);

// The application's palette with a main action button's colours (Accent,
// AccentText); disabled, such a button looks like any other.
QPalette AccentPalette(const TSkin &Skin);

class TSkinEngine {
public:
    // Loads the file and makes it the current skin under SkinName: its
    // palette (and style sheet, when it has one) go to the whole application.
    void LoadAndActivate(const QString &FileName, const QString &SkinName);

    // Empty until a skin was activated.
    const QString &SkinName() const { return FSkinName; }
    const TSkin &Skin() const { return FSkin; }

private:
    QString FSkinName;
    TSkin FSkin;
};

TSkinEngine &SkinEngine();
