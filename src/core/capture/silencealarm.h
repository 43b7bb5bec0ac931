#pragma once

#include "settings/appsettings.h"

#include <chrono>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class CaptureNotifier;

// Says once when nothing has arrived from the exchange for the silence given, inside the hours
// and days the settings watch, and runs the settings' command with the message; says once more
// when data comes back. An exchange or a cable that goes quiet is otherwise noticed only when
// the calls are missed.
class SilenceAlarm : public QObject
{
    Q_OBJECT
public:
    SilenceAlarm(const AlarmSettings &settings, std::chrono::milliseconds silence,
                 CaptureNotifier &notifier, QObject *parent = nullptr);

    // Counts from now; stop() while the link is closed on purpose.
    void start();
    void stop();
    void dataArrived();
    bool raised() const { return m_raised; }

signals:
    // The alarm was raised with this message.
    void raisedWith(const QString &message);

private:
    void check();
    QString quietFor() const;

    AlarmSettings m_settings;
    std::chrono::milliseconds m_silence;
    CaptureNotifier &m_notifier;
    QTimer m_check;
    QElapsedTimer m_quiet;
    QDateTime m_lastData;
    bool m_raised = false;
};
