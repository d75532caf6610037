/*
 * Wraps QMessageBox with a fixed button order and caption overrides, finds the usable screen area
 * for a window, and picks dialog font families through a cached check of installed families. It
 * also centres a form on a reference window or the work area. CenterFormOn uses GetWorkArea both
 * for its fallback area and for keeping the form inside the screen.
 */
#include "platform/DialogUtils.h"

#include <QPushButton>
#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QWidget>

namespace {

// A widget with a parent is replaced by its top-level window; a parentless widget is taken as its
// own window.
QWidget *windowOf(const QWidget *reference)
{
    return reference->parentWidget() != nullptr ? reference->window() : const_cast<QWidget *>(reference);
}

} // namespace

// ---- message box ----

QMessageBox::StandardButton ShowMessageDialog(const QString &caption, const QString &message, TMsgDlgType kind,
                                              const QStringList &buttonCaptions,
                                              QMessageBox::StandardButtons buttons)
{
    // This order decides which caption goes to which button.
    static const QMessageBox::StandardButton order[] = {
        QMessageBox::Yes,      QMessageBox::No,       QMessageBox::Ok,     QMessageBox::Cancel,
        QMessageBox::Abort,    QMessageBox::Retry,    QMessageBox::Ignore, QMessageBox::YesToAll,
        QMessageBox::NoToAll,  QMessageBox::Help,     QMessageBox::Close,
    };
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case TMsgDlgType::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMsgDlgType::Error:
        icon = QMessageBox::Critical;
        break;
    case TMsgDlgType::Information:
        icon = QMessageBox::Information;
        break;
    case TMsgDlgType::Confirmation:
        icon = QMessageBox::Question;
        break;
    case TMsgDlgType::Custom:
        break;
    }

    // The active window, possibly null, is the parent.
    QMessageBox box(icon, caption, message, QMessageBox::NoButton, QApplication::activeWindow());
    qsizetype k = 0;
    for (const QMessageBox::StandardButton button : order) {
        if (!buttons.testFlag(button))
            continue;
        QAbstractButton *created = box.addButton(button);
        // k counts only the buttons actually added. For Ok|Cancel with captions {"Save"}, OK reads
        // "Save" and Cancel keeps its own text.
        if (k < buttonCaptions.size())
            created->setText(buttonCaptions.at(k));
        ++k;
    }
    box.exec();
    // When no button was clicked, NoButton is returned.
    return box.clickedButton() != nullptr ? box.standardButton(box.clickedButton()) : QMessageBox::NoButton;
}

// ---- screens and placement ----

QRect GetWorkArea(const QWidget *window)
{
    // Falls back step by step: active window, then the screen under the centre of its top-level
    // frame, then that widget's screen, then the primary screen. With no screen at all, the result
    // is an empty rectangle.
    if (window == nullptr)
        window = QApplication::activeWindow();
    QScreen *screen = nullptr;
    if (window != nullptr) {
        const QWidget *top = window->window();
        screen = QGuiApplication::screenAt(top->frameGeometry().center());
        if (screen == nullptr)
            screen = top->screen();
    }
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QStringList DialogFontFamilies(const QString &designFamily)
{
    // Caches one lookup per family name for the life of the process; the name is matched
    // case-insensitively.
    static QHash<QString, bool> installed;
    auto known = installed.constFind(designFamily);
    if (known == installed.constEnd())
        // The installed families only: hasFamily would also resolve the name as an
        // alias through fontconfig, which costs as much as loading a font.
        known = installed.insert(designFamily, QFontDatabase::families().contains(designFamily, Qt::CaseInsensitive));
    const QString sans = QStringLiteral("DejaVu Sans");
    return *known ? QStringList{designFamily, sans} : QStringList{sans};
}

void CenterFormOn(const QWidget *reference, QWidget *form)
{
    QRect area;
    const QWidget *referenceWindow = nullptr;
    if (reference != nullptr) {
        referenceWindow = windowOf(reference);
        // The area takes the window's global top-left and its frame size.
        area = QRect(referenceWindow->mapToGlobal(QPoint(0, 0)), referenceWindow->frameGeometry().size());
    } else {
        area = GetWorkArea();
    }

    const QSize size = form->frameGeometry().size();
    // E.g. an area of 1000x800 at (0,0) and a form of 400x300 give left 300 and top 250.
    int left = (area.width() - size.width()) / 2 + area.left();
    int top = (area.height() - size.height()) / 2 + area.top();

    // With no reference, this is the active window's work area.
    const QRect work = GetWorkArea(referenceWindow);
    const int workRight = work.x() + work.width();
    const int workBottom = work.y() + work.height();
    // Right and bottom are clamped first, then left and top. A form wider than the work area
    // therefore ends 10 pixels from the left edge: for width 1000 and form 1100, left becomes -110
    // and then 10.
    if (left + size.width() > workRight - 10)
        left = workRight - size.width() - 10;
    if (top + size.height() > workBottom - 10)
        top = workBottom - size.height() - 10;
    if (left < work.left() + 10)
        left = work.left() + 10;
    if (top < work.top() + 10)
        top = work.top() + 10;
    form->move(left, top);
}
