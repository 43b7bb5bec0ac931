/*
 * Beats for this station on a timer, from start() to stop(). Link and pipeline signals only update
 * members; a beat copies them into a StationBeat and hands it to the StationMonitor, whose thread
 * does the store's work. What a pass found comes back through a queued call to heard(), which
 * notifies, signals and keeps the station list. With no pipeline nothing is handed over, yet the
 * monitor still runs its passes.
 */
#include "capture/stationheartbeat.h"

#include "capture/capturenotifier.h"
#include "capture/capturepipeline.h"
#include "input/calllink.h"

#include <QCoreApplication>
#include <QSysInfo>

StationHeartbeat::StationHeartbeat(const AppSettings &settings, CapturePipeline *pipeline,
                                   CallLink *link, CaptureNotifier &notifier, QObject *parent)
    : QObject(parent), m_settings(settings), m_pipeline(pipeline), m_notifier(notifier)
{
    m_timer.setInterval(StationSilence::beatPeriod());
    connect(&m_timer, &QTimer::timeout, this, &StationHeartbeat::beat);
    if (link) {
        m_linkUp = link->connected();
        connect(link, &CallLink::afterOpen, this, [this] { linkChanged(true); });
        connect(link, &CallLink::afterClose, this, [this] { linkChanged(false); });
        connect(link, &CallLink::portLost, this, [this] { linkChanged(false); });
    }
    if (pipeline) {
        connect(pipeline, &CapturePipeline::arrived, this,
                [this] { m_lastRecord = QDateTime::currentDateTime(); });
    }
}

StationHeartbeat::~StationHeartbeat() = default;

void StationHeartbeat::start()
{
    // A second start would replace the running monitor; once stop() has reset it, start() makes a
    // new one.
    if (m_monitor)
        return;
    m_monitor = std::make_unique<StationMonitor>(
        m_settings, StationSilence::beatPeriod(), [this](const StationMonitor::Pass &pass) {
            // The report runs on the monitor's thread; queueing it moves it to this object's, so
            // the members need no lock.
            QMetaObject::invokeMethod(
                this, [this, pass] { heard(pass); }, Qt::QueuedConnection);
        });
    m_timer.start();
    beat();
}

void StationHeartbeat::linkChanged(bool up)
{
    // A state signalled twice must not move m_linkSince, which holds when the link last changed.
    if (up == m_linkUp)
        return;
    m_linkUp = up;
    m_linkSince = QDateTime::currentDateTime();
}

void StationHeartbeat::stop()
{
    m_timer.stop();
    if (m_monitor && m_pipeline) {
        // Handed over before the reset: the monitor's destructor leaves its thread to write a beat
        // still waiting.
        StationBeat last = figures();
        last.encerrada = true;
        m_monitor->beat(last);
    }
    m_monitor.reset();
}

void StationHeartbeat::beat()
{
    // Relies on m_monitor being set: the timer runs only between start() and stop().
    if (m_pipeline)
        m_monitor->beat(figures());
}

StationBeat StationHeartbeat::figures() const
{
    StationBeat beat;
    beat.estacao = m_settings.station;
    beat.batida = QDateTime::currentDateTime();
    beat.ultimoRegistro = m_lastRecord;
    beat.bytesDiario = m_pipeline->waitingBytes();
    beat.ligado = m_linkUp;
    beat.ligacaoDesde = m_linkSince;
    beat.versao = QCoreApplication::applicationVersion();
    beat.host = QSysInfo::machineHostName();
    return beat;
}

void StationHeartbeat::heard(const StationMonitor::Pass &pass)
{
    if (!pass.failure.isEmpty())
        m_notifier.notify(QStringLiteral("A batida da estação não foi gravada: %1. A captura "
                                         "segue normalmente.")
                              .arg(pass.failure));
    for (const QString &told : pass.told)
        emit silenceTold(told);
    if (pass.failure.isEmpty() || !pass.stations.isEmpty()) {
        m_stations = pass.stations;
        emit stationsRead(m_stations);
    }
}
