// The browser engine side of the web strip, built as a library of its own.
#include <QUrl>
#include <QWebEngineView>

extern "C" Q_DECL_EXPORT QWidget *zorvanCreateWebStrip(QWidget *Parent, const QUrl &Url)
{
    auto *view = new QWebEngineView(Parent);
    view->setObjectName(QStringLiteral("WebBrowser"));
    view->load(Url);
    return view;
}
