#pragma once

#include <QDateTime>
#include <QFrame>

class CaptureSession;
class QLabel;
class QListWidget;
class QTimer;
class SessionAlerts;
struct StationState;

// What the operator looks at the main window for: whether the link is up (or since when it is
// down), the last record received, today's calls and cost, and every alert of this run with its
// time, the newest first; and the other capture stations of the store, each with its state and
// last record, as their heartbeats say.
class StatusPanel : public QFrame
{
    Q_OBJECT
public:
    StatusPanel(CaptureSession &session, const SessionAlerts &alerts, QWidget *parent);

    void linkOpened();
    void linkClosed();
    void recordArrived();
    // Today's figures are read again soon: calls were stored or deleted.
    void callsChanged();

private:
    void showAlert(const QDateTime &when, const QString &message);
    void showLastRecord();
    void readToday();
    void waitForTomorrow();
    void showStations(const QList<StationState> &stations);

    CaptureSession &m_session;
    QLabel *m_link;
    QLabel *m_lastRecord;
    QLabel *m_today;
    QLabel *m_stations;
    QLabel *m_noAlerts;
    QListWidget *m_alerts;
    QTimer *m_todayLater;
    QTimer *m_midnight;
    QDateTime m_lastArrival;
};
