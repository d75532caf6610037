#pragma once
// The login dialog's tab strip: tabs stacked on the left edge with their text
// turned to read across, bold 16-pixel captions. It has no pages of its own.
// Colours: palette Window fills the selected tab, WindowText writes its
// caption; the other captions use BrightText on the panel behind the strip.

#include <QTabBar>

class TVerticalTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TVerticalTabBar(QWidget *Parent = nullptr);

    // Height the strip needs for its tabs.
    int stripHeight() const;

protected:
    QSize tabSizeHint(int Index) const override;
    QSize minimumTabSizeHint(int Index) const override { return tabSizeHint(Index); }
    void paintEvent(QPaintEvent *Event) override;
    // Up and Down move along the strip, as Left and Right do along a horizontal bar.
    void keyPressEvent(QKeyEvent *Event) override;
};
