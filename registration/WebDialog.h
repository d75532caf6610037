#pragma once
// The link window of the registration form: a web view on one address (the
// terms behind an agreement, say). The engine comes from the lazily loaded
// web engine library (platform/WebEngineLibrary).

#include <QDialog>
#include <QVariant>

#include <functional>

class TForm_IEBrowser : public QDialog {
    Q_OBJECT
public:
    // Caption with its first character upper-cased; loads "about:blank" and
    // goes on to URL once that document is complete. Raises Exception when
    // the engine library cannot be loaded.
    TForm_IEBrowser(QWidget *Owner, const QString &Caption, const QString &AURL);

    // Runs a script in the shown document; Done gets its result.
    void RunJavaScript(const QString &Script, const std::function<void(const QVariant &)> &Done = {});

    bool Initialized = false;
    QString URL;
    QWidget *WebBrowser;

public slots:
    // Every completed document: the body shows no scroll bars.
    void WebBrowserDocumentComplete();
};
