#pragma once
// The look of the controls under a skin: Fusion with flat, rounded buttons,
// edit boxes, combo boxes and check boxes drawn from the palette (Base and
// Text for fields, Button and ButtonText for buttons, Highlight for focus and
// checked boxes). The skin's colours arrive through the palette alone, so
// changing skins needs no style sheet, which would restyle every widget of
// the process at start-up.

#include <QColor>
#include <QProxyStyle>

class QPalette;

// The ring around a focused field, button, link or tab.
QColor FocusRingColour(const QPalette &Palette);
// The edge of an enabled edit box, combo box or check box.
QColor FieldBorderColour(const QPalette &Palette);
// The edge of an enabled button in the palette's button colours.
QColor ButtonBorderColour(const QPalette &Palette);

// WCAG 2.1: relative luminance of an sRGB colour and the contrast ratio of two (1 to 21).
double RelativeLuminance(const QColor &Colour);
double ContrastRatio(const QColor &A, const QColor &B);

class TSkinStyle : public QProxyStyle {
public:
    TSkinStyle();

    void drawPrimitive(PrimitiveElement Element, const QStyleOption *Option, QPainter *Painter,
                       const QWidget *Widget = nullptr) const override;
    void drawControl(ControlElement Element, const QStyleOption *Option, QPainter *Painter,
                     const QWidget *Widget = nullptr) const override;
    void drawComplexControl(ComplexControl Control, const QStyleOptionComplex *Option, QPainter *Painter,
                            const QWidget *Widget = nullptr) const override;
    QSize sizeFromContents(ContentsType Type, const QStyleOption *Option, const QSize &Size,
                           const QWidget *Widget = nullptr) const override;
    QRect subElementRect(SubElement Element, const QStyleOption *Option, const QWidget *Widget = nullptr) const override;
    QRect subControlRect(ComplexControl Control, const QStyleOptionComplex *Option, SubControl Part,
                         const QWidget *Widget = nullptr) const override;
    int styleHint(StyleHint Hint, const QStyleOption *Option = nullptr, const QWidget *Widget = nullptr,
                  QStyleHintReturn *ReturnData = nullptr) const override;
    int pixelMetric(PixelMetric Metric, const QStyleOption *Option = nullptr,
                    const QWidget *Widget = nullptr) const override;
};
