#include "loader/LoaderSettings.h"
#include "loader/WebStrip.h"
#include "platform/WebEngineLibrary.h"
#include "registration/WebDialog.h"
#include "tests/registration_forms/FormDriver.h"
#include "tests/support/TestServer.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

int g_argc;
char **g_argv;

TEST(StartAttributes, SharedOpenGLContextsOnlyWhenTheClientFileAsksForTheStrip)
{
    const struct {
        const char *name;
        const char *client; // nullptr: no client file
        bool shared;
    } cases[] = {
        {"no client file", nullptr, false},
        {"not XML", "browser_window url=\"http://127.0.0.1/strip\"", false},
        {"no strip", "<client_loader_settings><entries/></client_loader_settings>", false},
        {"strip without url", "<client_loader_settings><browser_window width=\"600\"/></client_loader_settings>", false},
        {"strip with empty url", "<client_loader_settings><browser_window url=\"\"/></client_loader_settings>", false},
        {"strip below another element",
         "<client_loader_settings><entries><browser_window url=\"http://127.0.0.1/strip\"/></entries>"
         "</client_loader_settings>",
         false},
        {"strip", "<client_loader_settings><entries/><browser_window url=\"http://127.0.0.1/strip\" width=\"600\" "
                  "height=\"90\"/></client_loader_settings>",
         true},
    };
    const QString home = QDir::currentPath();
    for (const auto &c : cases) {
        QTemporaryDir installation;
        if (c.client) {
            QFile file(installation.filePath(ClientSettingsFileName));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.client);
        }
        ASSERT_TRUE(QDir::setCurrent(installation.path()));
        // Set the other way first: the call decides either way.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, !c.shared);
        SetWebStripStartAttributes();
        EXPECT_EQ(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts), c.shared) << c.name;
        QDir::setCurrent(home);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
}

// On a real display without shared OpenGL contexts, as the loader starts
// without a web strip: the engine, loaded only now for the registration
// link window, still draws its page.
TEST(LateWebView, DrawsItsPageOnAnXDisplayWithoutSharedContexts)
{
    XvfbServer x;
    ASSERT_FALSE(x.display().isEmpty()) << x.error().toStdString();
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    ASSERT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    // Made before the application, so that the engine has closed its
    // connections when the server stops.
    TestServer server;
    server.serveBytes(QStringLiteral("/terms.html"),
                      "<html><body style='margin:0;background:#ff0000'>Terms</body></html>", "text/html");
    QApplication app(g_argc, g_argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    WebEngineLibraryPath() = QStringLiteral(ZORVAN_BINARY_DIR "/libzorvan_webstrip.so");
    TForm_IEBrowser browser(nullptr, QStringLiteral("terms"), server.url(QStringLiteral("/terms.html")));
    browser.show();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(QStringLiteral("/terms.html")) == 1; }));
    // What the X server shows in the middle of the window, not what the view believes it drew.
    QColor middle;
    EXPECT_TRUE(waitUntil([&] {
        const QImage shown = browser.screen()->grabWindow(browser.winId()).toImage();
        middle = shown.isNull() ? QColor() : shown.pixelColor(shown.rect().center());
        return middle == QColor(255, 0, 0);
    })) << middle.name().toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    g_argc = argc;
    g_argv = argv;
    // The web engine refuses to start its sandbox as root (CI runs as root).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
