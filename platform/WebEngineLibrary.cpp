#include "platform/WebEngineLibrary.h"

#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt GUI's own (private headers): the context every OpenGL context of the
// process shares with when Qt::AA_ShareOpenGLContexts is set.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {
bool g_loaded = false;

void deleteShareContext()
{
    delete QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
}

// The engine expects the process-wide shared OpenGL context that it makes
// itself when it is linked in from the start (with Qt::AA_ShareOpenGLContexts);
// loaded later, it finds none and its first view crashes on a display with
// OpenGL. The same context, made now, costs the OpenGL driver only here.
void shareOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // A context that cannot be made is still set: the engine then draws without OpenGL.
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(deleteShareContext);
}
} // namespace

QString &WebEngineLibraryPath()
{
    static QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libzorvan_webstrip.so");
    return path;
}

void *ResolveWebEngineFunction(const char *Name)
{
    shareOpenGLContexts();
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
