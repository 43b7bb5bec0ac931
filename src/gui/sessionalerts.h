#pragma once

#include "capture/capturenotifier.h"

#include <QDateTime>
#include <QList>
#include <QObject>

// Every message capture gives the operator in this run, with its time: shown on as before (the
// box that never waits), written to the log, and kept, newest first, for the main window's
// status until the program closes.
class SessionAlerts : public QObject, public CaptureNotifier
{
    Q_OBJECT
public:
    struct Alert
    {
        QDateTime when;
        QString message;
    };
    // So many are kept; the log has them all.
    static constexpr int kKept = 1000;

    SessionAlerts(CaptureNotifier &shown, CaptureNotifier &log, QObject *parent = nullptr);

    void notify(const QString &message) override;
    void rejected(const QString &notice, const QString &line, const QString &reason) override;

    // Newest first.
    const QList<Alert> &alerts() const { return m_alerts; }

signals:
    void added(const SessionAlerts::Alert &alert);

private:
    void keep(const QString &message);

    CaptureNotifier &m_shown;
    CaptureNotifier &m_log;
    QList<Alert> m_alerts;
};
