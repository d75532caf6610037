#pragma once
// A plain-text label that wraps at word boundaries and, where one word alone
// is wider than the label (a long URL), inside that word: every character of
// a long message stays on screen. The text is vertically centred.

#include <QLabel>

class QTextDocument;

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text unwrapped: as wide as its longest line.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text laid out in width pixels (-1: no wrapping).
    void layOut(QTextDocument &document, int width) const;
};
