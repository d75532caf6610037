// The reference of the start-up benchmark: the least a Qt Widgets program
// does to show one dialog.
#include "bench/startup/ShownProbe.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#ifdef LINK_WEBENGINE
#include <QWebEngineView>
#endif

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
#ifdef LINK_WEBENGINE
    // Linked, never used: what linking the browser engine alone costs.
    if (argc > 99)
        QWebEngineView view;
#endif
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Connect to the system")));
    layout->addWidget(new QPushButton(QStringLiteral("Login")));
    ReportWhenShown(&dialog);
    dialog.show();
    return app.exec();
}
