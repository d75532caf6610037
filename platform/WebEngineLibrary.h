#pragma once
// The browser engine (Qt WebEngine) lives in a library of its own that is
// loaded on first use, so that a loader that never shows a web page does
// not pay for the engine at start-up. Its functions take and give plain
// QWidget pointers (the views); see loader/webstrip.

#include <QString>

// Where the library is looked for: beside the executable by default.
QString &WebEngineLibraryPath();

// The library's function of that name; raises Exception when the library
// cannot be loaded or lacks it.
void *ResolveWebEngineFunction(const char *Name);

// Whether the library has been loaded by this process.
bool WebEngineLibraryLoaded();
