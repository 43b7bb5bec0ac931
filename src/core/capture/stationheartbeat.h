#pragma once

#include "capture/stationmonitor.h"

#include <memory>
#include <QDateTime>
#include <QObject>
#include <QTimer>

class CallLink;
class CaptureNotifier;
class CapturePipeline;

// This station's heartbeat: every StationSilence::beatPeriod() it hands the monitor's thread what
// capture knows (its last record, the bytes its journal holds beyond the store, its link) and
// hears back, on this thread, every station's row and the silences told. A session that only
// views the store beats not, and still watches and reads the others.
class StationHeartbeat : public QObject
{
    Q_OBJECT
public:
    // `pipeline` and `link` are null for a session that does not capture.
    StationHeartbeat(const AppSettings &settings, CapturePipeline *pipeline, CallLink *link,
                     CaptureNotifier &notifier, QObject *parent = nullptr);
    ~StationHeartbeat() override;

    void start();
    // The last beat, saying the station stops on purpose (it is not told silent then), written
    // within StationMonitor::kStopWait; no more after it.
    void stop();
    // The stations as last read, this one among them.
    const QList<StationState> &stations() const { return m_stations; }

signals:
    void stationsRead(const QList<StationState> &stations);
    // The silence of another station was told, by this process, with this message.
    void silenceTold(const QString &message);

private:
    StationBeat figures() const;
    void beat();
    void linkChanged(bool up);
    void heard(const StationMonitor::Pass &pass);

    const AppSettings &m_settings;
    CapturePipeline *m_pipeline;
    CaptureNotifier &m_notifier;
    bool m_linkUp = false;
    QDateTime m_linkSince = QDateTime::currentDateTime();
    QDateTime m_lastRecord;
    QList<StationState> m_stations;
    QTimer m_timer;
    std::unique_ptr<StationMonitor> m_monitor;
};
