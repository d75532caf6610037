#pragma once
// Texts of the request layer that the language service sets; kept here so that
// the language service needs nothing of the layers above it. Thread-safe.

#include <QString>

// Message of the error a cancelled request ends with
// ("Request to server was cancelled by user" at start).
QString HTTPCancelMessage();
void SetHTTPCancelMessage(const QString &message);
