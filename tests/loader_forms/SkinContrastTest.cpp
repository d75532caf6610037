// WCAG 2.1 AA contrast of every skin that ships: each pair of colours the
// dialogs draw on top of each other, computed from the skin file's palette
// and the colours the style derives from it. A new skin file is checked too.
#include "loader/SkinEngine.h"
#include "loader/SkinStyle.h"
#include "loader/Unit_Zorvan.h"
#include "registration/VisualField.Common.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// WCAG AA minimum for normal-size text.
constexpr double textMinimum = 4.5;     // text below 18 pt (14 pt bold)
// WCAG AA minimum for non-text parts such as edges and focus indicators.
constexpr double boundaryMinimum = 3.0; // control edges, focus indicators

// One checked combination: a label for the report, the two colours and the ratio they must reach.
struct Pair {
    const char *what;
    QColor foreground;
    QColor background;
    double minimum;
};

// Reads QApplication::palette(), so it must run after the skin is activated; the palette then
// carries the colours the style derives from the skin.
QList<Pair> drawnPairs(const TSkin &Skin)
{
    const QPalette app = QApplication::palette();
    const QPalette accent = AccentPalette(Skin);
    const QColor form = app.color(QPalette::Window);
    // The focus ring comes from the application palette and is checked on form, field and button.
    const QColor ring = FocusRingColour(app);
    // The same ContrastColor is used for text on the content panel and for the error message on
    // the form.
    const QColor onPanel = TForm_Zorvan::ContrastColor(Skin.ContentPanel);
    return {
        {"label text on form", Skin.Text, form, textMinimum},
        {"link on form", Skin.Hyperlink, form, textMinimum},
        {"field text on field", Skin.FieldText, Skin.Field, textMinimum},
        {"placeholder on field", app.color(QPalette::PlaceholderText), Skin.Field, textMinimum},
        {"disabled text on form", Skin.DisabledText, form, textMinimum},
        {"disabled field text", Skin.DisabledText, Skin.DisabledField, textMinimum},
        {"button text on button", Skin.ButtonText, Skin.Button, textMinimum},
        {"accent text on accent", Skin.AccentText, Skin.Accent, textMinimum},
        {"selected text on selection", Skin.SelectionText, Skin.Selection, textMinimum},
        {"tab and copyright on panel", onPanel, Skin.ContentPanel, textMinimum},
        {"error message on form", TForm_Zorvan::ContrastColor(form), form, textMinimum},
        {"warning text on form", TVisualField_Common::WarningTextColour(form), form, textMinimum},
        {"warning border on form", TVisualField_Common::WarningBorderColour(), form, boundaryMinimum},
        {"field edge on form", FieldBorderColour(app), form, boundaryMinimum},
        {"button edge on form", ButtonBorderColour(app), form, boundaryMinimum},
        {"accent button edge on form", ButtonBorderColour(accent), form, boundaryMinimum},
        {"progress on its track", Skin.Selection, Skin.Field, boundaryMinimum},
        {"focus ring on form", ring, form, boundaryMinimum},
        {"focus ring on field", ring, Skin.Field, boundaryMinimum},
        {"selected tab on panel", form, Skin.ContentPanel, boundaryMinimum},
        {"focus ring on button", ring, Skin.Button, boundaryMinimum},
        {"accent focus line on accent", Skin.AccentText, Skin.Accent, boundaryMinimum},
    };
}

// Sorted by name; any .skinres file added to the folder is checked without changing this test.
QStringList skinFiles()
{
    const QDir folder(QStringLiteral(ZORVAN_SOURCE_DIR "/resource/skins"));
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("*.skinres")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

} // namespace

TEST(ContrastRatioTest, FollowsTheWcagFormula)
{
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    // #777777 on white reaches 4.48, just below the 4.5 text minimum but above the 3.0 boundary
    // minimum.
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(0x1F, 0x5F, 0xA8), Qt::white), 6.44, 0.01);
    // Identical colours give the lowest possible ratio, 1.
    EXPECT_NEAR(ContrastRatio(QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)), 1.0, 1e-9);
}

TEST(SkinContrastTest, EverySkinMeetsWcagAA)
{
    const QStringList files = skinFiles();
    // Fewer than two files means the skins folder was not found.
    ASSERT_GE(files.size(), 2) << "Default and Dark ship";
    // Activating a skin changes the application palette, which is put back after the loop.
    const QPalette saved = QApplication::palette();
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        // Each file is activated before its pairs are built, since the pairs read the live
        // application palette.
        SkinEngine().LoadAndActivate(file, QStringLiteral("ContrastTest"));
        const TSkin &skin = SkinEngine().Skin();
        std::printf("%s\n", qPrintable(QFileInfo(file).completeBaseName()));
        for (const Pair &pair : drawnPairs(skin)) {
            // An invalid colour ends the whole test rather than comparing against a meaningless
            // ratio.
            ASSERT_TRUE(pair.foreground.isValid() && pair.background.isValid()) << pair.what;
            const double ratio = ContrastRatio(pair.foreground, pair.background);
            // Prints every ratio with its minimum so the margins are visible even when all pass.
            std::printf("  %-30s %s on %s  %5.2f  (%.1f)\n", pair.what, qPrintable(pair.foreground.name()),
                        qPrintable(pair.background.name()), ratio, pair.minimum);
            EXPECT_GE(ratio, pair.minimum) << pair.what << ": " << pair.foreground.name().toStdString() << " on "
                                           << pair.background.name().toStdString();
        }
    }
    QApplication::setPalette(saved);
}
