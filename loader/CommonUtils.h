#pragma once
// Shared services of the loader; the general ones live in platform/.

#include "platform/DialogUtils.h"
#include "platform/FileUtils.h"
#include "platform/FormatPlaceholders.h"
#include "platform/ProcessUtils.h"

#include <QString>

// Hands the URL to the desktop's URL opener (xdg-open, as one argument) and
// waits briefly for it. Raises ESmartException when it cannot be started or
// exits non-zero; the details carry the exit code or errno.
void OpenInBrowser(const QString &url);
