/*
 * Draws the login dialog's tab strip by hand instead of with the style: rows of fixed 44-pixel
 * height as wide as the bar, the selected row filled with a rounded shape and, while the bar has
 * focus, ringed like a focused field. tabSizeHint and minimumTabSizeHint report the same size, so
 * the laid-out rows match stripHeight. Up and Down move the selection, skipping tabs that cannot
 * take it.
 */
#include "loader/VerticalTabBar.h"

#include "loader/SkinStyle.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int tabHeight = 44;
constexpr int captionPixels = 16;
constexpr int cornerRadius = 6;
} // namespace

TVerticalTabBar::TVerticalTabBar(QWidget *Parent) : QTabBar(Parent)
{
    // The west shape makes QTabBar stack tabs vertically; paintEvent draws every caption
    // horizontally itself, so no rotated text is ever shown.
    setShape(QTabBar::RoundedWest);
    setUsesScrollButtons(false);
    setExpanding(false);
    setDrawBase(false);
    setElideMode(Qt::ElideRight);
    // The bold font is set on the widget, so fontMetrics in paintEvent elides with the same font
    // the painter uses.
    QFont captionFont = font();
    captionFont.setBold(true);
    captionFont.setPixelSize(captionPixels);
    setFont(captionFont);
    setCursor(Qt::PointingHandCursor);
}

int TVerticalTabBar::stripHeight() const
{
    return count() * tabHeight;
}

QSize TVerticalTabBar::tabSizeHint(int) const
{
    // Using the bar's own width makes each tab span the whole strip, whatever its caption.
    return {width(), tabHeight};
}

void TVerticalTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    for (int i = 0; i < count(); ++i) {
        // Trimming 2 pixels top and bottom leaves a 4-pixel gap between neighbouring tabs.
        const QRect area = tabRect(i).adjusted(0, 2, 0, -2);
        const bool selected = i == currentIndex();
        if (selected) {
            // Open on the right, where the page continues the tab.
            QPainterPath shape;
            // Widening by cornerRadius pushes the right-hand rounded corners 6 pixels past the
            // tab's right edge, so the visible fill ends square on that side.
            shape.addRoundedRect(QRectF(area).adjusted(0, 0, cornerRadius, 0), cornerRadius, cornerRadius);
            painter.fillPath(shape, palette().color(QPalette::Window));
        }
        painter.setPen(palette().color(selected ? QPalette::WindowText : QPalette::BrightText));
        // 14 pixels of padding on the left and 6 on the right; the caption is elided to what
        // remains.
        const QRect textArea = area.adjusted(14, 0, -6, 0);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(tabText(i), Qt::ElideRight, textArea.width()));
        if (selected && hasFocus()) {
            // The ring of a focused field, inside the selected tab.
            painter.setPen(QPen(FocusRingColour(palette()), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(area).adjusted(5.5, 4.5, -4.5, -4.5), cornerRadius - 2, cornerRadius - 2);
        }
    }
}

void TVerticalTabBar::keyPressEvent(QKeyEvent *Event)
{
    // Only Up and Down are handled here; every other key goes to QTabBar.
    const int step = Event->key() == Qt::Key_Up ? -1 : Event->key() == Qt::Key_Down ? 1 : 0;
    if (step == 0) {
        QTabBar::keyPressEvent(Event);
        return;
    }
    // The walk stops at either end without wrapping; when no enabled, visible tab lies that way,
    // the selection stays as it is.
    for (int i = currentIndex() + step; i >= 0 && i < count(); i += step) {
        if (isTabEnabled(i) && isTabVisible(i)) {
            setCurrentIndex(i);
            return;
        }
    }
}
