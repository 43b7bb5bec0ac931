// A burst of 1,000 rejected lines told to the operator at once, as capture tells them after a
// batch: the time the interface thread spends on them, in the calls and then until the box shows
// the newest, against a tenth of a second. Run under callgrind with
// --toggle-collect='*tellBurst*' for instruction counts. Prints figures and their ratio to the
// target; asserts nothing.
#include "benchclock.h"
#include "noticebox.h"
#include "recordingnotifier.h"
#include "sessionalerts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWidget>
#include <vector>

namespace {

constexpr int kBurst = 1000;
constexpr double kTargetMs = 100;

// Every alert of the burst, then the events until the box says the newest.
double tellBurst(SessionAlerts &alerts, NoticeBox &notices, int round)
{
    const QString newest = QStringLiteral("Linha %1 recebida e guardada como rejeitada: a data "
                                          "não é uma data (rodada %2).")
                               .arg(kBurst)
                               .arg(round);
    return milliseconds([&] {
        for (int line = 1; line <= kBurst; ++line) {
            const QString notice = QStringLiteral("Linha %1 recebida e guardada como rejeitada: "
                                                  "a data não é uma data (rodada %2).")
                                       .arg(line)
                                       .arg(round);
            alerts.rejected(notice, QStringLiteral("01/13/26 25:61 2001 0123456789"),
                            QStringLiteral("a data não é uma data"));
        }
        QElapsedTimer waited;
        waited.start();
        while (!(notices.box() && notices.box()->text().startsWith(newest)) &&
               waited.elapsed() < 10'000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 600);
    window.show();
    NoticeBox notices(&window);
    RecordingNotifier log;
    SessionAlerts alerts(notices, log);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> times;
    for (int round = 1; round <= rounds; ++round)
        times.push_back(tellBurst(alerts, notices, round));
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%d alerts in a burst, %d rounds: median %.1f ms on the interface thread "
                "(%.1f us an alert; target %.0f ms: ratio %.2f)\n",
                kBurst, rounds, median, median * 1000 / kBurst, kTargetMs, median / kTargetMs);
    return 0;
}
