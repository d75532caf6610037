// The browser engine side of the web views (the web strip, the registration
// link window), built as a library of its own and loaded at run time.
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

extern "C" Q_DECL_EXPORT QWidget *zorvanCreateWebStrip(QWidget *Parent, const QUrl &Url)
{
    auto *view = new QWebEngineView(Parent);
    view->setObjectName(QStringLiteral("WebBrowser"));
    view->load(Url);
    return view;
}

// A view that loads nothing yet; it reports each completed document with
// its loadFinished(bool) signal.
extern "C" Q_DECL_EXPORT QWidget *zorvanCreateWebView(QWidget *Parent)
{
    auto *view = new QWebEngineView(Parent);
    view->setObjectName(QStringLiteral("WebBrowser"));
    return view;
}

extern "C" Q_DECL_EXPORT void zorvanWebViewLoad(QWidget *View, const QUrl &Url)
{
    static_cast<QWebEngineView *>(View)->load(Url);
}

// Runs Script in the view's current document; Done, when set, gets its result.
extern "C" Q_DECL_EXPORT void zorvanWebViewRunJavaScript(QWidget *View, const QString &Script,
                                                         const std::function<void(const QVariant &)> &Done)
{
    if (Done)
        static_cast<QWebEngineView *>(View)->page()->runJavaScript(Script, Done);
    else
        static_cast<QWebEngineView *>(View)->page()->runJavaScript(Script);
}
