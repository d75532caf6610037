#pragma once
// The platform's trim: every character of code 32 or below goes at both ends
// (tabs and control characters too, unlike QString::trimmed's Unicode spaces).

#include <QString>
#include <QStringView>

QStringView TrimmedView(QStringView text);
QString Trim(QStringView text);
