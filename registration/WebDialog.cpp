/*
 * A tool window holding a web view whose functions are looked up by name in the web engine
 * library. It loads a blank page first, and when that page completes it goes on to the real
 * address. Every completed page runs a script that hides the body's scroll bars.
 */
#include "registration/WebDialog.h"

#include "platform/Accessibility.h"
#include "platform/WebEngineLibrary.h"

#include <QUrl>
#include <QVBoxLayout>

namespace {
using CreateFunction = QWidget *(*)(QWidget *);
using LoadFunction = void (*)(QWidget *, const QUrl &);
using RunJavaScriptFunction = void (*)(QWidget *, const QString &, const std::function<void(const QVariant &)> &);

// Looks up the exported function Name and casts it to the pointer type F. Each call repeats the
// lookup.
template <class F>
F webEngine(const char *Name)
{
    return reinterpret_cast<F>(ResolveWebEngineFunction(Name));
}

// Example: "terms" becomes "Terms"; an empty text stays empty.
QString firstUpper(const QString &Text)
{
    return Text.isEmpty() ? Text : Text.left(1).toUpper() + Text.mid(1);
}
} // namespace

TForm_IEBrowser::TForm_IEBrowser(QWidget *Owner, const QString &Caption, const QString &AURL)
    : QDialog(Owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), URL(AURL)
{
    setObjectName(QStringLiteral("Form_IEBrowser"));
    setWindowTitle(firstUpper(Caption));
    InstallAccessibility();
    // The view's class is not known here, so it is handled only as a QWidget.
    WebBrowser = webEngine<CreateFunction>("zorvanCreateWebView")(this);
    // The page has no label of its own: the window's title names it.
    WebBrowser->setAccessibleName(windowTitle());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser);
    resize(500, 500);
    // The view is 500 by 500. Its centre is set on the owner's window centre. Without an owner it
    // stays where Qt puts it.
    if (QWidget *main = Owner ? Owner->window() : nullptr)
        move(main->geometry().center() - rect().center());
    // This is a string-based connect because the signal is only found at run time on a widget
    // whose type is not known here.
    connect(WebBrowser, SIGNAL(loadFinished(bool)), this, SLOT(WebBrowserDocumentComplete()));
    webEngine<LoadFunction>("zorvanWebViewLoad")(WebBrowser, QUrl(QStringLiteral("about:blank")));
}

void TForm_IEBrowser::RunJavaScript(const QString &Script, const std::function<void(const QVariant &)> &Done)
{
    webEngine<RunJavaScriptFunction>("zorvanWebViewRunJavaScript")(WebBrowser, Script, Done);
}

void TForm_IEBrowser::WebBrowserDocumentComplete()
{
    // Runs again on each completed load, so the real page hides its scroll bars as well as the
    // blank one.
    RunJavaScript(QStringLiteral("if (document.body) document.body.style.overflow = 'hidden';"));
    if (Initialized)
        return;
    // The flag is set before the load, so completing URL does not start yet another load.
    Initialized = true;
    webEngine<LoadFunction>("zorvanWebViewLoad")(WebBrowser, QUrl(URL));
}
