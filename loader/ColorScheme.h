#pragma once
// The desktop's colour preference, as the XDG settings portal tells it
// (org.freedesktop.appearance color-scheme). Qt of this platform has no API
// for it, so it is read over D-Bus, on a thread of its own: a slow or absent
// portal never holds up the first paint.

#include <QObject>
#include <QString>
#include <QVariant>

enum class TColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

// The portal's value: a uint32, wrapped in variants (Read wraps it twice,
// ReadOne once). Anything else is no preference.
TColorScheme ColorSchemeFromPortalValue(QVariant Value);

class TColorSchemeQuery : public QObject {
    Q_OBJECT
public:
    // BusAddress empty: the session bus.
    explicit TColorSchemeQuery(QString BusAddress = QString(), QObject *Parent = nullptr);
    // Waits for the reading thread, at most the time-out given to Start.
    ~TColorSchemeQuery() override;

    // Asks once; Answered follows on this object's thread, NoPreference on
    // any failure (no bus, no portal, no answer within TimeoutMs).
    void Start(int TimeoutMs);

signals:
    void Answered(TColorScheme Scheme);

private:
    QString FBusAddress;
    QThread *FThread = nullptr;
};

// The bus the loader asks: empty for the session bus; tests set their own.
QString &ColorSchemeBusAddress();

// Reads the preference on the calling thread (the worker of TColorSchemeQuery).
TColorScheme ReadPortalColorScheme(const QString &BusAddress, int TimeoutMs);
