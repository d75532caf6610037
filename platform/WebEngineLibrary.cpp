#include "platform/WebEngineLibrary.h"

#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {
bool g_loaded = false;
}

QString &WebEngineLibraryPath()
{
    static QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libzorvan_webstrip.so");
    return path;
}

void *ResolveWebEngineFunction(const char *Name)
{
    QLibrary library(WebEngineLibraryPath());
    const QFunctionPointer function = library.resolve(Name);
    if (!function)
        throw Exception(QStringLiteral("Cannot load the web view: ") + library.errorString());
    g_loaded = true;
    return reinterpret_cast<void *>(function);
}

bool WebEngineLibraryLoaded()
{
    return g_loaded;
}
