#pragma once
// The skin engine: one active skin, loaded from a skin file. A skin file is
// INI text: a [Palette] section with the colour roles as #RRGGBB and a Qt
// style sheet in the StyleSheet key of [Skin] (line breaks written as \n;
// {skin_folder} stands for the skin file's folder, for images beside it).

#include <QColor>
#include <QString>

struct TSkin {
    QColor ContentPanel; // background of content panels
    QColor Hyperlink;
    QColor Text;         // normal text
    QColor DisabledText;
    QColor Form;         // invalid when the skin defines none
    QString StyleSheet;
};

// <resource folder>/skins/<name>.skinres
QString SkinFileName(const QString &Name);

// Reads a skin file; a missing file raises EFOpenError.
TSkin LoadSkinFile(const QString &FileName);

class TSkinEngine {
public:
    // Loads the file and makes it the current skin under SkinName: its
    // palette and style sheet go to the whole application.
    void LoadAndActivate(const QString &FileName, const QString &SkinName);

    // Empty until a skin was activated.
    const QString &SkinName() const { return FSkinName; }
    const TSkin &Skin() const { return FSkin; }

private:
    QString FSkinName;
    TSkin FSkin;
};

TSkinEngine &SkinEngine();
