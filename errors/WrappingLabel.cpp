/*
 * Lays the label's text out in a fresh QTextDocument for every size query and every paint, so the
 * size hints and the drawing use the same font and wrapping rules. Nothing is cached between
 * calls. The widget's contents margins are added around the document in each case.
 */
#include "errors/WrappingLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

void WrappingLabel::layOut(QTextDocument &document, int width) const
{
    // A zero document margin makes the document's size equal to the text's size; the widget's own
    // margins are added separately.
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(text());
    document.setTextWidth(width);
}

QSize WrappingLabel::sizeHint() const
{
    QTextDocument document;
    // A width of -1 turns wrapping off, so idealWidth() is the width of the longest line.
    layOut(document, -1);
    const QMarginsF margins = contentsMargins().toMarginsF();
    return QSize(int(std::ceil(document.idealWidth() + margins.left() + margins.right())),
                 int(std::ceil(document.size().height() + margins.top() + margins.bottom())));
}

QSize WrappingLabel::minimumSizeHint() const
{
    // At width 0 the text is laid out one pixel wide, so it breaks between characters and gives
    // the tallest height the label can need.
    return QSize(0, heightForWidth(0));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextDocument document;
    // qMax keeps the width at least 1 when the margins exceed the offered width, because a
    // negative text width would turn wrapping off.
    layOut(document, qMax(1, width - margins.left() - margins.right()));
    return int(std::ceil(document.size().height())) + margins.top() + margins.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    const QRect area = contentsRect();
    QTextDocument document;
    layOut(document, qMax(1, area.width()));
    const int textHeight = int(std::ceil(document.size().height()));
    QPainter painter(this);
    // Vertically centred; a text taller than the label starts at its top.
    painter.translate(area.left(), area.top() + qMax(0, (area.height() - textHeight) / 2));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The text colour comes from the label's foreground role, so a palette change on that role
    // recolours the text.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    // The clip is in translated coordinates and is the size of the contents rectangle, so text
    // taller than the label is cut off at the bottom.
    context.clip = QRectF(0, 0, area.width(), area.height());
    document.documentLayout()->draw(&painter, context);
}
