#pragma once
// The application's title (the client file's "title"): captions of message
// boxes and of the error dialog. Kept apart from Qt's display name, which the
// window system appends to every window title.

#include <QString>

// The title last set; the application's name until then.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);
