/*
 * Front for the separately loaded web engine library: path and loaded state come from the platform
 * helpers, and CreateWebStrip calls the library's exported creation function.
 */
#include "loader/WebStrip.h"

#include "loader/LoaderSettings.h"
#include "platform/WebEngineLibrary.h"

#include <QCoreApplication>

namespace {
using CreateFunction = QWidget *(*)(QWidget *, const QUrl &);
}

QString &WebStripLibraryPath()
{
    return WebEngineLibraryPath();
}

QWidget *CreateWebStrip(QWidget *Parent, const QUrl &Url)
{
    // The cast must match the exported function's signature exactly.
    return reinterpret_cast<CreateFunction>(ResolveWebEngineFunction("zorvanCreateWebStrip"))(Parent, Url);
}

bool WebStripLoaded()
{
    return WebEngineLibraryLoaded();
}

void SetWebStripStartAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, WebStripAsked());
}
