#pragma once
// The cost of update keys: the same signed 2,000-file install with and
// without them, measured alternately; the median of the rounds' ratios.

#include <QString>

double SignedInstallVsUnsigned(const QString &work);
