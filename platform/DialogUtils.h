#pragma once
// Message boxes, work areas and dialog placement.

#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

// A message box whose buttons, taken in the fixed order Yes, No, OK, Cancel,
// Abort, Retry, Ignore, YesToAll, NoToAll, Help, Close, get `buttonCaptions`
// one by one; buttons beyond the captions keep their own. Shown modally;
// returns the button pressed.
QMessageBox::StandardButton ShowMessageDialog(const QString &caption, const QString &message, TMsgDlgType kind,
                                              const QStringList &buttonCaptions,
                                              QMessageBox::StandardButtons buttons);


// Available area of the screen nearest the window (none: the active window);
// the primary screen's when there is no such screen.
QRect GetWorkArea(const QWidget *window = nullptr);
// Centres the form on the reference's window (none: on the work area) and
// keeps it 10 pixels inside the work area.
void CenterFormOn(const QWidget *reference, QWidget *form);

// The families of a dialog font: the design's family where it is installed,
// then a sans face. A family that is not installed is never named: every text
// measured in it would go through fontconfig's fallback search again.
QStringList DialogFontFamilies(const QString &designFamily);
