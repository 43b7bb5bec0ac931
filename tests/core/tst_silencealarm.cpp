/*
 * Drives SilenceAlarm with spans of milliseconds, a RecordingNotifier that keeps the messages and
 * a shell script as the command, then reads back what reached each of them. The alarm tests depend
 * on real time and the current clock, so they wait on the event loop. The watched hours are
 * checked apart from the alarm, by asking AlarmSettings::watches about fixed moments.
 * watchingAlways gives each test its starting settings.
 */
#include "capture/silencealarm.h"
#include "filefixture.h"
#include "recordingnotifier.h"

#include <QDateTime>
#include <QTest>

using namespace std::chrono_literals;

// The silence alarm: once when the exchange goes quiet inside the watched hours, its command run
// with the message, once more when data comes back.
class TestSilenceAlarm : public QObject
{
    Q_OBJECT
private slots:
    void firesOnceAndClears();
    void quietOutsideWatchedHours();
    void watchedHoursAndDays_data();
    void watchedHoursAndDays();
};

namespace {

// Leaves hours and days at their defaults, which must cover the whole week: firesOnceAndClears
// runs at whatever time it is.
AlarmSettings watchingAlways()
{
    AlarmSettings settings;
    settings.silenceMinutes = 1;
    return settings;
}

} // namespace

void TestSilenceAlarm::firesOnceAndClears()
{
    QTemporaryDir folder;
    const QString said = folder.filePath(QStringLiteral("aviso.txt"));
    // The command gets the message as one argument: no shell reads it.
    const QString command = writeFileIn(folder, QStringLiteral("avisa"),
                                        "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.txt\"\n");
    // The name matters: the script writes to "$0.txt", so run as aviso it creates aviso.txt, the
    // path in said.
    QFile::rename(command, folder.filePath(QStringLiteral("aviso")));
    // The command is started directly, so the file needs its execute bit.
    QFile::setPermissions(folder.filePath(QStringLiteral("aviso")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    AlarmSettings settings = watchingAlways();
    settings.command = folder.filePath(QStringLiteral("aviso"));
    RecordingNotifier notifier;
    SilenceAlarm alarm(settings, 150ms, notifier);
    alarm.start();
    alarm.dataArrived();
    QVERIFY(!alarm.raised());

    QTRY_VERIFY(alarm.raised());
    // Longer than two more spans of 150 ms, so an alarm that repeated itself would show up as a
    // second message.
    QTest::qWait(400);
    QCOMPARE(notifier.messages.size(), 1);
    QVERIFY(notifier.messages.constFirst().startsWith(QStringLiteral("Nenhum dado da central há")));
    QTRY_VERIFY(QFile::exists(said));
    QFile written(said);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The "1" is the argument count: the message arrives whole although it has spaces.
    QCOMPARE(QString::fromUtf8(written.readAll()),
             QStringLiteral("1|") + notifier.messages.constFirst());

    alarm.dataArrived();
    QVERIFY(!alarm.raised());
    QCOMPARE(notifier.messages.size(), 2);
    QVERIFY(notifier.messages.at(1).startsWith(QStringLiteral("Os dados da central voltaram")));
    // A new silence is a new alarm.
    QTRY_VERIFY(alarm.raised());
    QCOMPARE(notifier.messages.size(), 3);
}

void TestSilenceAlarm::quietOutsideWatchedHours()
{
    AlarmSettings settings = watchingAlways();
    // The window opens an hour from now and wraps at midnight: at 23:30 now is 1410, giving 30 and
    // 90, that is 00:30 to 01:30.
    const int now = QTime::currentTime().hour() * 60 + QTime::currentTime().minute();
    settings.fromMinute = (now + 60) % (24 * 60);
    settings.toMinute = (now + 120) % (24 * 60);
    RecordingNotifier notifier;
    SilenceAlarm alarm(settings, 50ms, notifier);
    alarm.start();
    QTest::qWait(300);
    QVERIFY(!alarm.raised());
    QCOMPARE(notifier.messages, QStringList());
}

void TestSilenceAlarm::watchedHoursAndDays_data()
{
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<bool>("watched");

    const QList<int> weekdays{1, 2, 3, 4, 5};
    const QDate tuesday(2026, 12, 15);
    const QDate sunday(2026, 12, 20);
    QTest::newRow("inside") << "08:00-18:00" << weekdays << QDateTime(tuesday, QTime(8, 0)) << true;
    QTest::newRow("the end is outside")
        << "08:00-18:00" << weekdays << QDateTime(tuesday, QTime(18, 0)) << false;
    QTest::newRow("a day not watched")
        << "08:00-18:00" << weekdays << QDateTime(sunday, QTime(12, 0)) << false;
    // The start, 1320, lies after the end, 360, so the span crosses midnight and 02:30, minute
    // 150, is in it.
    QTest::newRow("night, after midnight")
        << "22:00-06:00" << weekdays << QDateTime(tuesday, QTime(2, 30)) << true;
    QTest::newRow("night, midday")
        << "22:00-06:00" << weekdays << QDateTime(tuesday, QTime(12, 0)) << false;
    QTest::newRow("whole day") << "00:00-24:00" << QList<int>{7} << QDateTime(sunday, QTime(23, 59))
                               << true;
}

void TestSilenceAlarm::watchedHoursAndDays()
{
    QFETCH(QString, hours);
    QFETCH(QList<int>, days);
    QFETCH(QDateTime, moment);
    QFETCH(bool, watched);
    AlarmSettings settings = watchingAlways();
    // "08:00" gives 480 and "24:00" gives 1440, a time QTime can't hold, so the text is split by
    // hand.
    const auto minuteOf = [](const QString &text) {
        return text.section(u':', 0, 0).toInt() * 60 + text.section(u':', 1).toInt();
    };
    settings.fromMinute = minuteOf(hours.section(u'-', 0, 0));
    settings.toMinute = minuteOf(hours.section(u'-', 1));
    settings.days = days;
    QCOMPARE(settings.watches(moment), watched);
}

QTEST_GUILESS_MAIN(TestSilenceAlarm)
#include "tst_silencealarm.moc"
