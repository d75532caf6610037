/*
 * Draws the controls from palette colours only: a QProxyStyle over Fusion takes over buttons, line
 * edits, combo boxes, check boxes, focus rectangles and progress grooves, and hands every other
 * element to Fusion. Colours that are not in the palette are derived by mixing two palette roles
 * channel by channel in RGB, and the WCAG luminance and contrast functions decide where a fill is
 * distinct enough to act as its own border or where a focused button needs an extra inner line.
 * The drawing picks the Active group for enabled controls and the Disabled group otherwise. The
 * size and rectangle overrides add minimum heights and inner padding so the rounded borders drawn
 * here do not crowd the text Fusion places.
 */
#include "loader/SkinStyle.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// Fields and buttons are at least this tall: room for the text and a clear border.
constexpr int fieldHeight = 26;
constexpr int buttonHeight = 28;
// Between a field's border and its text.
constexpr int textPadding = 3;

QColor mix(const QColor &From, const QColor &To, double Share)
{
    return QColor::fromRgbF(float(From.redF() + (To.redF() - From.redF()) * Share),
                            float(From.greenF() + (To.greenF() - From.greenF()) * Share),
                            float(From.blueF() + (To.blueF() - From.blueF()) * Share));
}

bool enabled(const QStyleOption *Option)
{
    return Option->state.testFlag(QStyle::State_Enabled);
}

// There is no Inactive case, so controls in a window without the focus draw like those of the
// active window.
QPalette::ColorGroup group(const QStyleOption *Option)
{
    return enabled(Option) ? QPalette::Active : QPalette::Disabled;
}

// The disabled edge is only a quarter of the way from the disabled Base to the disabled Text,
// fainter than the 0.55 of an enabled field.
QColor fieldBorder(const QStyleOption *Option)
{
    return enabled(Option) ? FieldBorderColour(Option->palette)
                           : mix(Option->palette.color(QPalette::Disabled, QPalette::Base),
                                 Option->palette.color(QPalette::Disabled, QPalette::Text), 0.25);
}

// A rounded rectangle on whole pixels with a one-pixel border inside Rect.
void drawRounded(QPainter *Painter, const QRect &Rect, qreal Radius, const QColor &Fill, const QColor &Border,
                 qreal BorderWidth = 1)
{
    // Saved and restored, so the antialiasing, pen and brush set here do not carry over to what
    // Fusion draws next.
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, true);
    // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
    // Rect; a 2-pixel ring is inset by 1 on every side.
    const qreal inset = BorderWidth / 2;
    const QRectF box = QRectF(Rect).adjusted(inset, inset, -inset, -inset);
    Painter->setPen(QPen(Border, BorderWidth));
    Painter->setBrush(Fill);
    Painter->drawRoundedRect(box, Radius, Radius);
    Painter->restore();
}

void drawField(QPainter *Painter, const QStyleOption *Option)
{
    const QColor fill = Option->palette.color(group(Option), QPalette::Base);
    // A focused, enabled field gets a 2-pixel ring instead of its 1-pixel border; a disabled field
    // never shows focus.
    if (Option->state.testFlag(QStyle::State_HasFocus) && enabled(Option))
        drawRounded(Painter, Option->rect, 3, fill, FocusRingColour(Option->palette), 2);
    else
        drawRounded(Painter, Option->rect, 3, fill, fieldBorder(Option));
}

void drawDownArrow(QPainter *Painter, const QRect &Rect, const QColor &Colour)
{
    // A filled triangle 9 pixels wide and 4.5 tall, its point downwards, centred on the given
    // rectangle.
    const QPointF centre = QRectF(Rect).center();
    QPainterPath arrow;
    arrow.moveTo(centre.x() - 4.5, centre.y() - 2);
    arrow.lineTo(centre.x() + 4.5, centre.y() - 2);
    arrow.lineTo(centre.x(), centre.y() + 2.5);
    arrow.closeSubpath();
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, true);
    Painter->fillPath(arrow, Colour);
    Painter->restore();
}

} // namespace

QColor FocusRingColour(const QPalette &Palette)
{
    // The mix is 45 percent from Highlight towards WindowText, read from the palette's current
    // group.
    return mix(Palette.color(QPalette::Highlight), Palette.color(QPalette::WindowText), 0.45);
}

// Half way and a little more from the fill to the text: a field's fill is
// close to the form's colour, so its edge alone must stand out (3:1).
QColor FieldBorderColour(const QPalette &Palette)
{
    // With a white Base and black Text each channel is 1 - 0.55 = 0.45, about 115 of 255.
    return mix(Palette.color(QPalette::Active, QPalette::Base), Palette.color(QPalette::Active, QPalette::Text), 0.55);
}

QColor ButtonBorderColour(const QPalette &Palette)
{
    const QColor fill = Palette.color(QPalette::Active, QPalette::Button);
    // An accent fill that already contrasts 3:1 with the window is its own edge, so such a button
    // shows no separate border; a fill close to the window gets an edge 55 percent of the way
    // towards ButtonText.
    if (ContrastRatio(fill, Palette.color(QPalette::Active, QPalette::Window)) >= 3)
        return fill; // an accent fill marks the edge itself
    return mix(fill, Palette.color(QPalette::Active, QPalette::ButtonText), 0.55);
}

double RelativeLuminance(const QColor &Colour)
{
    const auto linear = [](float Channel) {
        // The sRGB transfer curve: a channel of 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about
        // 0.214, and anything up to 0.04045 is divided by 12.92 instead.
        return Channel <= 0.04045f ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = Colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A);
    const double b = RelativeLuminance(B);
    // The 0.05 added to both sides keeps black from dividing by zero: white against black gives
    // 1.05 / 0.05 = 21, equal colours give 1, and the order of the arguments does not matter.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// QProxyStyle takes ownership of the Fusion style passed to it.
TSkinStyle::TSkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void TSkinStyle::drawPrimitive(PrimitiveElement Element, const QStyleOption *Option, QPainter *Painter,
                               const QWidget *Widget) const
{
    switch (Element) {
    // Pressed or checked divides the fill's value by 1.12, hover multiplies it by 1.08, and hover
    // counts only when the button is not pressed; a disabled button gets an edge 15 percent darker
    // than its fill.
    case PE_PanelButtonCommand: {
        QColor fill = Option->palette.color(group(Option), QPalette::Button);
        if (enabled(Option) && Option->state & (State_Sunken | State_On))
            fill = fill.darker(112);
        else if (enabled(Option) && Option->state.testFlag(State_MouseOver))
            fill = fill.lighter(108);
        if (!enabled(Option)) {
            drawRounded(Painter, Option->rect, 4, fill, fill.darker(115));
        } else if (Option->state.testFlag(State_HasFocus)) {
            // The ring stands out from the form; on a fill close to the ring
            // (an accent button) an inner line in the text's colour marks the focus.
            const QColor ring = FocusRingColour(Option->palette);
            drawRounded(Painter, Option->rect, 4, fill, ring, 2);
            // The test uses the palette's own Button colour, not the hover or pressed fill, so the
            // inner line does not come and go as the mouse moves.
            if (ContrastRatio(ring, Option->palette.color(QPalette::Button)) < 3)
                drawRounded(Painter, Option->rect.adjusted(3, 3, -3, -3), 2, Qt::transparent,
                            Option->palette.color(QPalette::ButtonText));
        } else {
            drawRounded(Painter, Option->rect, 4, fill, ButtonBorderColour(Option->palette));
        }
        return;
    }
    // Push buttons draw no focus rectangle; every other widget gets a 1.5-pixel rounded ring in
    // the focus colour instead of Fusion's rectangle.
    case PE_FrameFocusRect:
        // A push button shows its focus in its border.
        if (qobject_cast<const QPushButton *>(Widget))
            return;
        // Links, check boxes and the like show the ring of a focused field.
        drawRounded(Painter, Option->rect, 3, Qt::transparent, FocusRingColour(Option->palette), 1.5);
        return;
    case PE_PanelLineEdit:
        // A line edit whose frame has a lineWidth of 0 gets neither fill nor border here.
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(Option); frame && frame->lineWidth > 0)
            drawField(Painter, Option);
        return;
    case PE_FrameLineEdit:
        // Drawing nothing keeps Fusion from adding a second frame around the panel drawn above.
        return; // part of the panel
    case PE_IndicatorCheckBox: {
        // The box is at most 14 pixels square, smaller when the indicator's rectangle is, and
        // centred in it.
        const int side = std::min({Option->rect.width(), Option->rect.height(), 14});
        QRect box(0, 0, side, side);
        box.moveCenter(Option->rect.center());
        const QPalette &palette = Option->palette;
        const QPalette::ColorGroup g = group(Option);
        // A partly checked box counts as marked too; a marked box is filled and edged in
        // Highlight, an empty one looks like a field.
        const bool marked = Option->state & (State_On | State_NoChange);
        const QColor accent = palette.color(g, QPalette::Highlight);
        drawRounded(Painter, box, 2, marked ? accent : palette.color(g, QPalette::Base),
                    marked ? accent : fieldBorder(Option));
        if (marked) {
            Painter->save();
            Painter->setRenderHint(QPainter::Antialiasing, true);
            Painter->setPen(QPen(palette.color(g, QPalette::HighlightedText), 1.7, Qt::SolidLine, Qt::RoundCap,
                                 Qt::RoundJoin));
            const QRectF r(box);
            // Partly checked draws a dash across the middle half; checked draws a tick whose
            // points are fractions of the box, in a 14-pixel box (3.36, 7.28), (6.02, 10.08) and
            // (10.92, 4.2).
            if (Option->state.testFlag(State_NoChange)) {
                Painter->drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y()),
                                  QPointF(r.right() - r.width() * 0.25, r.center().y()));
            } else {
                const QPointF mark[] = {{r.left() + r.width() * 0.24, r.top() + r.height() * 0.52},
                                        {r.left() + r.width() * 0.43, r.top() + r.height() * 0.72},
                                        {r.left() + r.width() * 0.78, r.top() + r.height() * 0.30}};
                Painter->drawPolyline(mark, 3);
            }
            Painter->restore();
        }
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
}

void TSkinStyle::drawControl(ControlElement Element, const QStyleOption *Option, QPainter *Painter,
                             const QWidget *Widget) const
{
    if (Element == CE_ComboBoxLabel) {
        // The combo box is drawn as a field, so its text takes the field's colour.
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(Option)) {
            // A copy of the option gets Text in place of ButtonText in all three groups, so the
            // label matches the field drawn for the box while the caller's option stays unchanged.
            QStyleOptionComboBox label(*combo);
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                label.palette.setColor(g, QPalette::ButtonText, combo->palette.color(g, QPalette::Text));
            QProxyStyle::drawControl(Element, &label, Painter, Widget);
            return;
        }
    }
    // Only the groove is drawn here, as a field; the filled part of the bar still comes from
    // Fusion.
    if (Element == CE_ProgressBarGroove) {
        // A track with a field's edge, so the bar's extent shows against the form.
        drawRounded(Painter, Option->rect, 3, Option->palette.color(group(Option), QPalette::Base), fieldBorder(Option));
        return;
    }
    QProxyStyle::drawControl(Element, Option, Painter, Widget);
}

void TSkinStyle::drawComplexControl(ComplexControl Control, const QStyleOptionComplex *Option, QPainter *Painter,
                                    const QWidget *Widget) const
{
    if (Control == CC_ComboBox) {
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(Option)) {
            // The whole box is painted as a field and only the arrow is added on top, so Fusion's
            // frame and button for the combo box are not drawn.
            drawField(Painter, combo);
            // The arrow's rectangle comes from subControlRect below, which leaves it as Fusion
            // computes it.
            const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, Widget);
            drawDownArrow(Painter, arrow, combo->palette.color(group(combo), QPalette::Text));
            return;
        }
    }
    QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
}

QSize TSkinStyle::sizeFromContents(ContentsType Type, const QStyleOption *Option, const QSize &Size,
                                   const QWidget *Widget) const
{
    // Heights are only raised, never lowered: a line edit Fusion sizes at 22 becomes 26, one at 30
    // stays 30; widths are left to Fusion.
    QSize size = QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
    switch (Type) {
    case CT_LineEdit:
    case CT_ComboBox:
        size.setHeight(std::max(size.height(), fieldHeight));
        break;
    case CT_PushButton:
        size.setHeight(std::max(size.height(), buttonHeight));
        break;
    default:
        break;
    }
    return size;
}

QRect TSkinStyle::subElementRect(SubElement Element, const QStyleOption *Option, const QWidget *Widget) const
{
    QRect rect = QProxyStyle::subElementRect(Element, Option, Widget);
    if (Element == SE_LineEditContents) {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(Option);
        // The same lineWidth test as for the panel: the 3 pixels of padding on each side go only
        // where a border is drawn.
        if (frame && frame->lineWidth > 0)
            rect.adjust(textPadding, 0, -textPadding, 0);
    }
    return rect;
}

QRect TSkinStyle::subControlRect(ComplexControl Control, const QStyleOptionComplex *Option, SubControl Part,
                                 const QWidget *Widget) const
{
    QRect rect = QProxyStyle::subControlRect(Control, Option, Part, Widget);
    // Only the left edge moves in, so the text keeps clear of the border while its right end still
    // reaches the arrow.
    if (Control == CC_ComboBox && Part == SC_ComboBoxEditField)
        rect.adjust(textPadding, 0, 0, 0);
    return rect;
}

int TSkinStyle::styleHint(StyleHint Hint, const QStyleOption *Option, const QWidget *Widget,
                          QStyleHintReturn *ReturnData) const
{
    // Combo boxes drop their list below them, as many rows as they allow
    // (the popup over the current item ignores that), and an editable one
    // no longer builds its popup before it is first opened.
    if (Hint == SH_ComboBox_Popup)
        return 0;
    // Every hint but the popup one is Fusion's.
    return QProxyStyle::styleHint(Hint, Option, Widget, ReturnData);
}

int TSkinStyle::pixelMetric(PixelMetric Metric, const QStyleOption *Option, const QWidget *Widget) const
{
    switch (Metric) {
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        // Fusion's shift would move the label of a pressed button; here it stays still.
        return 0; // flat buttons do not move their text when pressed
    default:
        return QProxyStyle::pixelMetric(Metric, Option, Widget);
    }
}
