/*
 * Keeps the operator's view of the running session up to date: link, last record, today's totals,
 * other stations and alerts. The constructor fills it from the session's present state and the
 * alerts already kept, then connects the signals and timers that refresh it. Link and record news
 * come in through the public methods, while readToday() queries the store after a short delay, at
 * the change of day and once at construction. m_lastArrival is shared: recordArrived() sets it,
 * and readToday() fills it from the store only while it is still invalid.
 */
#include "statuspanel.h"

#include "capture/capturesession.h"
#include "capture/stationsilence.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "sessionalerts.h"
#include "store/callquery.h"
#include "store/capturedcalls.h"
#include "tariff/money.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Today's time alone; another day's with its date.
QString momentText(const QDateTime &when, const QString &timeFormat)
{
    // The choice is made when the text is built, so a label already showing a bare time has to be
    // written again once the day changes.
    return when.date() == QDate::currentDate()
               ? when.toString(timeFormat)
               : when.toString(QStringLiteral("dd/MM/yyyy ") + timeFormat);
}

// Today's figures wait this long after a change, so that a burst of calls reads them once.
constexpr int kTodayDelayMs = 1000;

} // namespace

StatusPanel::StatusPanel(CaptureSession &session, const SessionAlerts &alerts, QWidget *parent)
    : QFrame(parent), m_session(session), m_link(new QLabel), m_lastRecord(new QLabel),
      m_today(new QLabel), m_stations(new QLabel),
      m_noAlerts(new QLabel(QStringLiteral("Nenhum aviso desde que o programa abriu."))),
      m_alerts(new QListWidget), m_todayLater(new QTimer(this)), m_midnight(new QTimer(this))
{
    setObjectName(QStringLiteral("statusPanel"));
    setFrameShape(QFrame::StyledPanel);
    m_link->setObjectName(QStringLiteral("linkStatus"));
    m_lastRecord->setObjectName(QStringLiteral("lastRecord"));
    m_today->setObjectName(QStringLiteral("today"));
    m_alerts->setObjectName(QStringLiteral("alerts"));
    m_stations->setObjectName(QStringLiteral("otherStations"));
    m_stations->setWordWrap(true);
    m_stations->hide();
    m_alerts->setWordWrap(true);
    m_alerts->setFocusPolicy(Qt::NoFocus);
    m_alerts->setSelectionMode(QAbstractItemView::NoSelection);
    m_alerts->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (QLabel *label : {m_link, m_lastRecord, m_today, m_stations})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *heading = new QLabel(QStringLiteral("Avisos desta sessão, os mais recentes primeiro:"));
    // The labels and the list were created without a parent; adding them to this layout makes them
    // children of the panel, which then deletes them.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(2);
    layout->addWidget(m_link);
    layout->addWidget(m_lastRecord);
    layout->addWidget(m_today);
    layout->addWidget(m_stations);
    layout->addSpacing(4);
    layout->addWidget(heading);
    layout->addWidget(m_noAlerts);
    layout->addWidget(m_alerts, 1);

    // Those given before the window opened (the start's, the journal's replay) first.
    for (auto it = alerts.alerts().crbegin(); it != alerts.alerts().crend(); ++it)
        showAlert(it->when, it->message);
    connect(&alerts, &SessionAlerts::added, this,
            [this](const SessionAlerts::Alert &alert) { showAlert(alert.when, alert.message); });

    m_todayLater->setSingleShot(true);
    m_todayLater->setInterval(kTodayDelayMs);
    connect(m_todayLater, &QTimer::timeout, this, &StatusPanel::readToday);
    m_midnight->setSingleShot(true);
    // After midnight the totals belong to a new day and yesterday's last record needs its date.
    // The timer is single shot, so it must be started again here.
    connect(m_midnight, &QTimer::timeout, this, [this] {
        readToday();
        showLastRecord();
        waitForTomorrow();
    });
    waitForTomorrow();

    connect(&session.heartbeat(), &StationHeartbeat::stationsRead, this,
            &StatusPanel::showStations);

    // The link may have opened or closed before this panel existed, so its state is asked for once
    // instead of waiting for the next change.
    if (session.link().connected())
        linkOpened();
    else
        linkClosed();
    // Written before the store is asked, because readToday() returns early while the database is
    // closed and would leave this label blank.
    showLastRecord();
    readToday();
}

void StatusPanel::linkOpened()
{
    m_link->setStyleSheet(QString());
    m_link->setText(
        QStringLiteral("Central: ligado, recebendo %1.").arg(m_session.link().origin()));
}

void StatusPanel::linkClosed()
{
    // A station that is not capturing has no link to lose, so the line names the holder in the
    // normal colour instead of warning in red.
    if (!m_session.captures()) {
        m_link->setStyleSheet(QString());
        m_link->setText(QStringLiteral("Central: a captura desta estação está com %1.")
                            .arg(m_session.captureHolder()));
        return;
    }
    m_link->setStyleSheet(QStringLiteral("color: #a00000"));
    m_link->setText(QStringLiteral("Central: sem ligação desde %1.")
                        .arg(momentText(QDateTime::currentDateTime(), QStringLiteral("HH:mm"))));
}

void StatusPanel::recordArrived()
{
    m_lastArrival = QDateTime::currentDateTime();
    showLastRecord();
}

void StatusPanel::callsChanged()
{
    // A running wait is not restarted, so steady traffic cannot put the reading off: changes at 0,
    // 300 and 900 ms lead to one reading at about 1000 ms.
    if (!m_todayLater->isActive())
        m_todayLater->start();
}

void StatusPanel::showLastRecord()
{
    m_lastRecord->setText(m_lastArrival.isValid()
                              ? QStringLiteral("Último registro recebido: %1.")
                                    .arg(momentText(m_lastArrival, QStringLiteral("HH:mm:ss")))
                              : QStringLiteral("Último registro recebido: nenhum ainda."));
}

void StatusPanel::readToday()
{
    if (!m_session.store().isOpen()) {
        m_today->setText(QStringLiteral("Hoje: o banco de dados ainda não abriu."));
        return;
    }
    try {
        // Before anything arrives in this run, the last record is the store's.
        if (!m_lastArrival.isValid()) {
            // Only this station's entry counts. If it has none, m_lastArrival stays invalid and
            // the next reading looks again.
            for (const auto &[station, last] : CapturedCalls(m_session.store()).stationActivity()) {
                if (station == m_session.settings().station)
                    m_lastArrival = last;
            }
            showLastRecord();
        }
        CallFilter today;
        today.inicio = QDate::currentDate();
        today.fim = today.inicio;
        const CallQuery::Totals totals = CallQuery(m_session.store(), today).totals();
        m_today->setText(QStringLiteral("Hoje: %1, custo %2.")
                             .arg(countedText(totals.calls, u"chamada", u"chamadas"),
                                  Money::fromUnits(totals.costUnits).toMoneyText()));
    } catch (const Failure &error) {
        // The message takes the place of the figures; this also runs from timers, where an error
        // box would interrupt the operator.
        m_today->setText(QStringLiteral("Hoje: %1.").arg(error.message()));
    }
}

void StatusPanel::waitForTomorrow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // The extra second aims past midnight: at 23:59:50 the wait is 10000 + 1000 = 11000 ms. The
    // limits keep it between one second and one day, which also fits an int. A timer that fires
    // early only causes another reading and a new wait.
    m_midnight->start(int(std::clamp<qint64>(now.msecsTo(midnight) + 1000, 1000, 86'400'000)));
}

void StatusPanel::showStations(const QList<StationState> &stations)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto silence = StationSilence::silenceOf(m_session.settings().alarm);
    QStringList others;
    bool silent = false;
    for (const StationState &station : stations) {
        if (station.beat.estacao == m_session.settings().station)
            continue;
        // One silent station is enough to turn the whole line red.
        silent = silent || StationSilence::looksSilent(station, now, silence);
        others << QStringLiteral("%1 %2, último registro %3")
                      .arg(station.beat.estacao, StationSilence::stateText(station, now, silence),
                           station.beat.ultimoRegistro.isValid()
                               ? momentText(station.beat.ultimoRegistro, QStringLiteral("HH:mm:ss"))
                               : QStringLiteral("nenhum"));
    }
    // With no station but this one, the line is hidden rather than shown empty.
    m_stations->setVisible(!others.isEmpty());
    m_stations->setStyleSheet(silent ? QStringLiteral("color: #a00000") : QString());
    m_stations->setText(
        QStringLiteral("Outras estações: %1.").arg(others.join(QStringLiteral("; "))));
}

void StatusPanel::showAlert(const QDateTime &when, const QString &message)
{
    m_noAlerts->hide();
    // Both texts go in through a single arg() call, so a "%1" inside the message is not taken for
    // a placeholder.
    auto *item = new QListWidgetItem(
        QStringLiteral("%1  %2").arg(momentText(when, QStringLiteral("HH:mm:ss")), message));
    item->setToolTip(message);
    // Each alert goes in at the top, which is why the constructor walks the kept alerts from last
    // to first: the first of them is inserted last and ends uppermost.
    m_alerts->insertItem(0, item);
    // takeItem() hands the oldest row over to the caller, so it has to be deleted here.
    while (m_alerts->count() > SessionAlerts::kKept)
        delete m_alerts->takeItem(m_alerts->count() - 1);
}
