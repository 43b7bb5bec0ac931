#include "capture/silencealarm.h"

#include "capture/alarmcommand.h"
#include "capture/capturenotifier.h"

SilenceAlarm::SilenceAlarm(const AlarmSettings &settings, std::chrono::milliseconds silence,
                           CaptureNotifier &notifier, QObject *parent)
    : QObject(parent), m_settings(settings), m_silence(silence), m_notifier(notifier)
{
    using namespace std::chrono_literals;
    m_check.setInterval(std::clamp<std::chrono::milliseconds>(m_silence / 10, 20ms, 5s));
    connect(&m_check, &QTimer::timeout, this, &SilenceAlarm::check);
}

void SilenceAlarm::start()
{
    if (m_silence.count() <= 0)
        return;
    m_quiet.start();
    m_lastData = QDateTime::currentDateTime();
    m_check.start();
}

void SilenceAlarm::stop()
{
    m_check.stop();
}

void SilenceAlarm::dataArrived()
{
    if (m_raised) {
        m_notifier.notify(QStringLiteral("Os dados da central voltaram a chegar, depois de %1 "
                                         "sem nada.")
                              .arg(quietFor()));
        m_raised = false;
    }
    m_quiet.restart();
    m_lastData = QDateTime::currentDateTime();
}

QString SilenceAlarm::quietFor() const
{
    const qint64 seconds = m_quiet.elapsed() / 1000;
    if (seconds < 120)
        return QStringLiteral("%1 segundos").arg(seconds);
    return QStringLiteral("%1 minutos").arg(seconds / 60);
}

void SilenceAlarm::check()
{
    if (m_raised || !m_quiet.isValid() || m_quiet.elapsed() < m_silence.count() ||
        !m_settings.watches(QDateTime::currentDateTime()))
        return;
    m_raised = true;
    const QString message =
        QStringLiteral("Nenhum dado da central há %1 (o último chegou em %2). Verifique a "
                       "central e o cabo ou a rede.")
            .arg(quietFor(), m_lastData.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    m_notifier.notify(message);
    runAlarmCommand(m_settings.command, message, m_notifier);
    emit raisedWith(message);
}
