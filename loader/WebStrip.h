#pragma once
// The web view strip above the login dialog. The browser engine lives in a
// library of its own that is loaded only when a client file asks for a strip,
// so that a loader without one does not pay for the engine at start-up.

#include <QString>
#include <QUrl>

class QWidget;

// Where the library is looked for: beside the executable by default.
QString &WebStripLibraryPath();

// A web view (objectName "WebBrowser") navigating to Url, child of Parent.
// Raises Exception when the library cannot be loaded.
QWidget *CreateWebStrip(QWidget *Parent, const QUrl &Url);
// Whether the library has been loaded by this process.
bool WebStripLoaded();

// Before the application object exists: OpenGL contexts shared across the
// process, which the engine needs from the start when the login dialog brings
// the strip, only when the client file in the current folder asks for one.
// Sharing them makes Qt create an OpenGL context at start on a real display;
// web views made later (the registration link window) do without.
void SetWebStripStartAttributes();
