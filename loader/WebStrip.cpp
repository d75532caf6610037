#include "loader/WebStrip.h"

#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {
using CreateFunction = QWidget *(*)(QWidget *, const QUrl &);
bool g_loaded = false;
} // namespace

QString &WebStripLibraryPath()
{
    static QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libzorvan_webstrip.so");
    return path;
}

QWidget *CreateWebStrip(QWidget *Parent, const QUrl &Url)
{
    QLibrary library(WebStripLibraryPath());
    const auto create = reinterpret_cast<CreateFunction>(library.resolve("zorvanCreateWebStrip"));
    if (!create)
        throw Exception(QStringLiteral("Cannot load the web view: ") + library.errorString());
    g_loaded = true;
    return create(Parent, Url);
}

bool WebStripLoaded()
{
    return g_loaded;
}
