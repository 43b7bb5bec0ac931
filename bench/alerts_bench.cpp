// A burst of 1,000 rejected lines told to the operator at once, as capture tells them after a
// batch, with the main window's list of the session's alerts following them: the time the calls
// hold the interface thread, against a tenth of a second, and how long
// until the box shows the newest. Run under callgrind with --toggle-collect='*tellBurst*' for
// the instructions of both. Prints figures and their ratio to the target; asserts nothing.
#include "benchclock.h"
#include "capture/capturesession.h"
#include "noticebox.h"
#include "recordingnotifier.h"
#include "sessionalerts.h"
#include "statuspanel.h"
#include "storefixture.h"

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

struct Burst
{
    double callsMs = 0;  // the calls of the burst, the interface thread held
    double newestMs = 0; // from the first call until the box says the newest
};

// Every alert of the burst, then the events until the box says the newest.
Burst tellBurst(SessionAlerts &alerts, NoticeBox &notices, int round)
{
    const QString newest = QStringLiteral("Linha %1 recebida e guardada como rejeitada: a data "
                                          "não é uma data (rodada %2).")
                               .arg(kBurst)
                               .arg(round);
    Burst burst;
    burst.newestMs = milliseconds([&] {
        burst.callsMs = milliseconds([&] {
            for (int line = 1; line <= kBurst; ++line) {
                const QString notice = QStringLiteral("Linha %1 recebida e guardada como "
                                                      "rejeitada: a data não é uma data (rodada "
                                                      "%2).")
                                           .arg(line)
                                           .arg(round);
                alerts.rejected(notice, QStringLiteral("01/13/26 25:61 2001 0123456789"),
                                QStringLiteral("a data não é uma data"));
            }
        });
        QElapsedTimer waited;
        waited.start();
        while (!(notices.box() && notices.box()->text().startsWith(newest)) &&
               waited.elapsed() < 10'000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    });
    return burst;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    QTemporaryDir folder;
    AppSettings settings;
    settings.store = testStoreConfig(folder);
    settings.dataDirectory = folder.path();
    CaptureSession session(settings, alerts);
    auto *panel = new StatusPanel(session, alerts, &window);
    panel->resize(800, 300);
    panel->show();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> calls;
    std::vector<double> newest;
    for (int round = 1; round <= rounds; ++round) {
        const Burst burst = tellBurst(alerts, notices, round);
        calls.push_back(burst.callsMs);
        newest.push_back(burst.newestMs);
    }
    const double held = median(calls);
    std::printf("%d alerts in a burst, %d rounds (medians): the calls hold the interface thread "
                "%.1f ms (%.1f us an alert; target %.0f ms: ratio %.2f); the box shows the newest "
                "after %.1f ms\n",
                kBurst, rounds, held, held * 1000 / kBurst, kTargetMs, held / kTargetMs,
                median(newest));
    return 0;
}
