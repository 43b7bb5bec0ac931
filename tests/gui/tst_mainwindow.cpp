#include "callgrid.h"
#include "captionfit.h"
#include "capture/capturesession.h"
#include "frm_blt.h"
#include "imp_por_senha.h"
#include "input/network/networkinput.h"
#include "input/serial/comport.h"
#include "modalanswer.h"
#include "models/calllistmodel.h"
#include "networkdialog.h"
#include "noticebox.h"
#include "pseudoterminal.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "relgeral.h"
#include "samplecall.h"
#include "sessionalerts.h"
#include "settingswindow.h"
#include "setupdialog.h"
#include "showerror.h"
#include "store/calllist.h"
#include "store/callquery.h"
#include "store/capturedcalls.h"
#include "store/stationbeats.h"
#include "store/tarifftable.h"
#include "storefixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The main window as the operator uses it: the port's button, the keys that close it, the call
// list with its Delete key, and the port setup.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layoutAndFocus();
    void captionFollowsPort();
    void failedOpenShowsErrorAndStaysClosed();
    void closingKeys_data();
    void closingKeys();
    void listShowsStoredCallsAtStart();
    void newCallBecomesSelected();
    void typingDoesNotSearch();
    void listFollowsOtherStations();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteKeepsRowChosenWhileCallArrives();
    void deleteOnEmptyListAsksNothing();
    void setupDialogChoices();
    void setupAppliesChoices();
    void noticesDoNotPileUp();
    void burstOfNoticesKeepsEveryOne();
    void reportsButtonShowsDialog();
    void usersButtonShowsUsers();
    void queryButtonShowsQuery();
    void tariffsButtonShowsTariffs();
    void settingsWindowMasksAtOnce();
    void viewsBesideRunningCapture();
    void networkLinkFromThePortButtons();
    void statusShowsLinkTodayAndAlerts();
    void statusShowsTheOtherStations();
    void keyboardReachesEveryButton_data();
    void keyboardReachesEveryButton();
    void captionsShowWhole_data();
    void captionsShowWhole();
    void iconsAreCrispAtTwiceTheScale();
    void errorText_data();
    void errorText();
    void applicationTitle_data();
    void applicationTitle();
};

namespace {

// The link the session made from its settings, as the kind the test chose.
template <typename Link> Link &linkOf(CaptureSession &session)
{
    auto *link = qobject_cast<Link *>(&session.link());
    Q_ASSERT(link);
    return *link;
}

// A window over a store and journal of its own, its port a pseudo-terminal.
struct WindowRig
{
    QTemporaryDir folder;
    PseudoTerminal terminal;
    AppSettings settings;
    NoticeBox notices{nullptr};
    RecordingNotifier log;
    SessionAlerts alerts{notices, log};
    std::unique_ptr<CaptureSession> session;
    std::unique_ptr<TFrmImporSenha> reportForm;
    std::unique_ptr<TFrm_Blt> window;

    explicit WindowRig(int storedCalls = 0, const QString &dataDirectory = QString(),
                       const std::function<void(AppSettings &)> &adjust = {})
    {
        settings.store = testStoreConfig(folder);
        settings.dataDirectory = dataDirectory.isEmpty() ? folder.path() : dataDirectory;
        settings.station = QStringLiteral("pc1");
        settings.input.serial.port = terminal.path();
        settings.input.serial.flowControl = QSerialPort::NoFlowControl;
        // A site that prices its calls: nothing to tell the operator at start.
        settings.store.pricing.plan.areaCode = QStringLiteral("61");
        if (adjust)
            adjust(settings);
        if (storedCalls > 0) {
            CallStore store(settings.store, uniqueName("seed"));
            store.open();
            std::vector<CaptureOutcome> calls;
            for (int i = 0; i < storedCalls; ++i)
                calls.emplace_back(sampleCall(QString::number(i)));
            CapturedCalls(store).storeCaptured(calls, {}, QStringLiteral("outra"));
        }
        session = std::make_unique<CaptureSession>(settings, alerts);
        reportForm = std::make_unique<TFrmImporSenha>(session->store(), RegionalSettings());
        settings.filePath = folder.filePath(QStringLiteral("bilhetador.conf"));
        window = std::make_unique<TFrm_Blt>(*session, *reportForm, RegionalSettings(),
                                            settings.store, settings.filePath, alerts);
        window->show();
        session->start();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    CallGrid *grid() const { return child<CallGrid>("DBGrid1"); }
    QPushButton *portButton() const { return child<QPushButton>("Bot_Porta"); }
    auto *model() const { return qobject_cast<CallListModel *>(grid()->model()); }
    int currentRow() const { return grid()->currentIndex().row(); }
    qint64 storedCount() const { return CallList(session->store()).countCalls(); }
};

} // namespace

void TestMainWindow::initTestCase()
{
    Q_INIT_RESOURCE(resources);
}

void TestMainWindow::layoutAndFocus()
{
    WindowRig rig;
    QCOMPARE(rig.window->windowTitle(), QStringLiteral("Bilhetador Telefônico (Quorvane)"));
    QCOMPARE(rig.window->size(), QSize(785, 522));
    QCOMPARE(rig.window->minimumSize(), rig.window->maximumSize());
    QVERIFY(!(rig.window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(rig.child<QPushButton>("SpeedButton3")->geometry(), QRect(671, 178, 84, 22));
    QCOMPARE(rig.child<QGroupBox>("GroupBox2")->geometry(), QRect(562, 210, 185, 49));
    QCOMPARE(rig.child<QPushButton>("SpeedButton1")->geometry(), QRect(8, 16, 65, 22));
    QCOMPARE(rig.portButton()->geometry(), QRect(96, 16, 65, 22));
    QCOMPARE(rig.child<QPushButton>("Bot_Fechar")->geometry(), QRect(652, 154, 75, 25));
    QCOMPARE(rig.grid()->geometry(), QRect(0, 273, 785, 249));
    QVERIFY(!rig.window->windowIcon().isNull());
    QVERIFY(!rig.child<QPushButton>("Bot_Fechar")->icon().isNull());

    const int widths[] = {80, 73, 58, -1, -1, 69, 212, 88, 34};
    const QFontMetrics metrics = rig.grid()->fontMetrics();
    for (int column = 0; column < CallListModel::ColumnCount; ++column) {
        const int expected =
            widths[column] >= 0
                ? widths[column]
                : std::max(10 * metrics.horizontalAdvance(u'0') + 4,
                           rig.grid()->horizontalHeader()->fontMetrics().horizontalAdvance(
                               CallListModel::columnName(column)) +
                               4);
        QCOMPARE(rig.grid()->columnWidth(column), expected);
    }

    // Focus starts on "&Fechar"; Tab goes to the list, then to every button from the top down,
    // and back. A click leaves the focus where it was.
    QCOMPARE(QApplication::focusWidget(), rig.child<QWidget>("Bot_Fechar"));
    for (const char *name :
         {"DBGrid1", "firstStepsButton", "queryButton", "settingsButton", "tariffsButton",
          "usersButton", "SpeedButton3", "SpeedButton1", "Bot_Porta", "Bot_Fechar"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
    for (const char *name : {"SpeedButton1", "SpeedButton3", "Bot_Porta"})
        QCOMPARE(rig.child<QWidget>(name)->focusPolicy(), Qt::TabFocus);

    // The status takes the room left of the buttons and above the list, and covers nothing.
    const QRect status = rig.child<QWidget>("statusPanel")->geometry();
    QVERIFY(QRect(0, 0, 785, 273).contains(status));
    for (const QPushButton *button : rig.window->findChildren<QPushButton *>()) {
        if (button->parentWidget() == rig.window.get())
            QVERIFY2(!status.intersects(button->geometry()), qPrintable(button->objectName()));
    }
    QVERIFY(!status.intersects(rig.child<QWidget>("GroupBox2")->geometry()));
}

// The status says whether the link is up or since when it is down, when the last record came,
// today's calls, and every alert of the run with its time, the newest first, also in the log.
void TestMainWindow::statusShowsLinkTodayAndAlerts()
{
    WindowRig rig;
    const auto text = [&](const char *name) { return rig.child<QLabel>(name)->text(); };
    QCOMPARE(text("lastRecord"), QStringLiteral("Último registro recebido: nenhum ainda."));
    QTRY_COMPARE(text("today"), QStringLiteral("Hoje: 0 chamadas, custo R$ 0,00."));
    rig.portButton()->click();
    QVERIFY2(text("linkStatus").startsWith(QStringLiteral("Central: ligado, recebendo da porta")),
             qPrintable(text("linkStatus")));

    QVERIFY(rig.terminal.write(RecordGenerator(22).record() + '\r'));
    QTRY_VERIFY(text("lastRecord")
                    .contains(QRegularExpression(
                        QStringLiteral("^Último registro recebido: \\d\\d:\\d\\d:\\d\\d\\.$"))));
    // Two calls of today stored at another desk, and one of yesterday, which is not today's.
    CallStore other(rig.settings.store, uniqueName("other"));
    other.open();
    std::vector<CaptureOutcome> calls;
    for (const int daysAgo : {0, 0, 1}) {
        CallRow call = sampleCall(QStringLiteral("20%1").arg(daysAgo));
        call.dataFinal = QDate::currentDate().addDays(-daysAgo);
        calls.emplace_back(call);
    }
    CapturedCalls(other).storeCaptured(calls, {}, QStringLiteral("pc2"));
    // With the one the exchange just sent, dated today as the simulator dates its records.
    QTRY_VERIFY2_WITH_TIMEOUT(
        text("today").startsWith(QStringLiteral("Hoje: 3 chamadas, custo R$ ")),
        qPrintable(text("today")), 5000);

    rig.portButton()->click();
    QVERIFY2(text("linkStatus")
                 .contains(QRegularExpression(
                     QStringLiteral("^Central: sem ligação desde \\d\\d:\\d\\d\\.$"))),
             qPrintable(text("linkStatus")));

    auto *alerts = rig.child<QListWidget>("alerts");
    const int before = alerts->count();
    for (const char *message : {"primeiro", "segundo", "terceiro"})
        rig.alerts.notify(QString::fromLatin1(message));
    QCOMPARE(alerts->count(), before + 3);
    const QStringList newestFirst = {alerts->item(0)->text(), alerts->item(1)->text(),
                                     alerts->item(2)->text()};
    const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  (\\w+)$"));
    QStringList messages;
    for (const QString &line : newestFirst)
        messages << timed.match(line).captured(1);
    QCOMPARE(messages, QStringList({"terceiro", "segundo", "primeiro"}));
    QCOMPARE(rig.log.messages.mid(rig.log.messages.size() - 3),
             QStringList({"primeiro", "segundo", "terceiro"}));
    // The box still shows the latest, and says where the others are.
    QTRY_VERIFY(rig.notices.box()->text().contains(QStringLiteral("Avisos desta sessão")));
}

// The other stations of the store, as their heartbeats left them, this one's own left out.
void TestMainWindow::statusShowsTheOtherStations()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime lastRecord(now.date(), QTime(now.time().hour(), now.time().minute(), 7));
    WindowRig rig(0, {}, [&](AppSettings &settings) {
        CallStore store(settings.store, uniqueName("stations"));
        StationBeat beat;
        beat.estacao = QStringLiteral("pc2");
        beat.batida = now;
        beat.ultimoRegistro = lastRecord;
        StationBeats(store).beat(beat);
        beat.estacao = QStringLiteral("pc3");
        beat.batida = now.addSecs(-40 * 60);
        beat.ultimoRegistro = QDateTime();
        StationBeats(store).beat(beat);
    });
    auto *stations = rig.child<QLabel>("otherStations");
    QTRY_VERIFY_WITH_TIMEOUT(stations->isVisible(), 10'000);
    QCOMPARE(stations->text(),
             QStringLiteral("Outras estações: pc2 em dia, último registro %1; pc3 silenciosa há "
                            "40 min, último registro nenhum.")
                 .arg(lastRecord.toString(QStringLiteral("HH:mm:ss"))));
    // Its own row is there, beaten by this window's session.
    QCOMPARE(rig.session->heartbeat().stations().size(), 3);
}

// Every button of the main window is pressed from the keyboard: by its mnemonic, or, where the
// caption has none, by Alt and its first letter.
void TestMainWindow::keyboardReachesEveryButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("opens"); // a window's object name or a dialog's class
    QTest::newRow("Relatórios") << int(Qt::Key_R) << "FrnrelGeral";
    QTest::newRow("Usuários") << int(Qt::Key_U) << "UsersWindow";
    QTest::newRow("Consultar") << int(Qt::Key_C) << "QueryWindow";
    QTest::newRow("Tarifas") << int(Qt::Key_T) << "TariffsWindow";
    QTest::newRow("Setup") << int(Qt::Key_S) << "SetupDialog";
    QTest::newRow("Configurações") << int(Qt::Key_O) << "SettingsWindow";
    QTest::newRow("Primeiros passos") << int(Qt::Key_P) << "FirstSteps";
    QTest::newRow("Abrir Porta") << int(Qt::Key_A) << "port open";
}

void TestMainWindow::keyboardReachesEveryButton()
{
    QFETCH(int, key);
    QFETCH(QString, opens);
    WindowRig rig;
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    QString modal;
    const auto poll = whenModalShows([&](QWidget *shown) {
        modal = QString::fromLatin1(shown->metaObject()->className());
        static_cast<QDialog *>(shown)->done(QDialog::Rejected);
    });
    QTest::keyClick(rig.window.get(), Qt::Key(key), Qt::AltModifier);
    if (opens == u"port open") {
        QTRY_COMPARE(rig.portButton()->text(), QStringLiteral("Fechar Porta"));
        return;
    }
    QTRY_VERIFY2(
        modal == opens ||
            [&] {
                for (const QWidget *window : QApplication::topLevelWidgets()) {
                    if (window->isVisible() &&
                        (window->objectName() == opens ||
                         QString::fromLatin1(window->metaObject()->className()) == u'T' + opens ||
                         QString::fromLatin1(window->metaObject()->className()) == opens))
                        return true;
                }
                return false;
            }(),
        qPrintable(modal));
}

void TestMainWindow::captionFollowsPort()
{
    WindowRig rig;
    QCOMPARE(rig.portButton()->text(), "Abrir Porta");
    rig.portButton()->click();
    QVERIFY(linkOf<ComPort>(*rig.session).connected());
    QCOMPARE(rig.portButton()->text(), "Fechar Porta");
    rig.portButton()->click();
    QVERIFY(!linkOf<ComPort>(*rig.session).connected());
    QCOMPARE(rig.portButton()->text(), "Abrir Porta");

    // Closing the program closes the port: it can be opened again at once.
    rig.portButton()->click();
    rig.window->close();
    rig.session.reset();
    rig.window.reset();
    ComPort again;
    again.applySettings(rig.settings.input.serial);
    again.open();
    QVERIFY(again.connected());
}

void TestMainWindow::failedOpenShowsErrorAndStaysClosed()
{
    WindowRig rig;
    PortSettings missing = linkOf<ComPort>(*rig.session).settings();
    missing.port = QStringLiteral("/dev/bilhetador-nao-existe");
    linkOf<ComPort>(*rig.session).applySettings(missing);
    QString shown;
    const auto poll = whenModalShows([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        shown = box->windowTitle() + u'|' + box->text();
        QCOMPARE(box->icon(), QMessageBox::Critical);
        box->accept();
    });
    rig.portButton()->click();
    QVERIFY2(shown.startsWith(::applicationTitle() + u'|'), qPrintable(shown));
    QVERIFY2(shown.contains("/dev/bilhetador-nao-existe"), qPrintable(shown));
    QCOMPARE(rig.portButton()->text(), "Abrir Porta");
    QVERIFY(rig.window->isVisible());
}

void TestMainWindow::closingKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Esc on the list") << "DBGrid1" << int(Qt::Key_Escape) << 0 << true;
    QTest::newRow("Esc on the button") << "Bot_Fechar" << int(Qt::Key_Escape) << 0 << true;
    QTest::newRow("Shift+Esc") << "DBGrid1" << int(Qt::Key_Escape) << int(Qt::ShiftModifier)
                               << false;
    QTest::newRow("F on the list") << "DBGrid1" << int(Qt::Key_F) << int(Qt::ShiftModifier) << true;
    QTest::newRow("f on the list") << "DBGrid1" << int(Qt::Key_F) << 0 << true;
    QTest::newRow("Alt+F on the list")
        << "DBGrid1" << int(Qt::Key_F) << int(Qt::AltModifier) << true;
    QTest::newRow("f on the button") << "Bot_Fechar" << int(Qt::Key_F) << 0 << true;
    QTest::newRow("Ctrl+F") << "DBGrid1" << int(Qt::Key_F) << int(Qt::ControlModifier) << false;
    QTest::newRow("Enter on the button") << "Bot_Fechar" << int(Qt::Key_Return) << 0 << true;
    QTest::newRow("Space on the button") << "Bot_Fechar" << int(Qt::Key_Space) << 0 << true;
    QTest::newRow("Enter on the list") << "DBGrid1" << int(Qt::Key_Return) << 0 << false;
    QTest::newRow("another letter") << "DBGrid1" << int(Qt::Key_G) << 0 << false;
}

void TestMainWindow::closingKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    WindowRig rig(3);
    QSignalSpy closed(rig.window.get(), &TFrm_Blt::closed);
    QWidget *target = rig.child<QWidget>(focus.toLatin1().constData());
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A mnemonic clicks its button after a short animation.
    if (closes)
        QTRY_COMPARE(closed.size(), 1);
    else
        QCOMPARE(closed.size(), 0);
    QCOMPARE(rig.window->isVisible(), !closes);
}

void TestMainWindow::listShowsStoredCallsAtStart()
{
    WindowRig rig(300);
    QCOMPARE(rig.model()->rowCount(), 300);
    QCOMPARE(rig.currentRow(), 299);
    // ... and in view.
    QTRY_VERIFY(rig.grid()->viewport()->rect().contains(
        rig.grid()->visualRect(rig.grid()->currentIndex()).center()));
    QCOMPARE(rig.model()->data(rig.model()->index(0, CallListModel::Ramal)).toString(), "0");
}

void TestMainWindow::newCallBecomesSelected()
{
    WindowRig rig(5);
    rig.portButton()->click();
    RecordGenerator generator(22);
    const QByteArray record = generator.record();
    QVERIFY(rig.terminal.write(record + '\r'));
    QTRY_COMPARE(rig.model()->rowCount(), 6);
    QCOMPARE(rig.currentRow(), 5);
    QCOMPARE(rig.model()->data(rig.model()->index(5, CallListModel::NumeroDisc)).toString(),
             QString::fromLatin1(record.mid(39, 19).trimmed()));
}

void TestMainWindow::listFollowsOtherStations()
{
    WindowRig rig(5);
    rig.grid()->setCurrentIndex(rig.model()->index(2, 0));
    const qint64 chosen = rig.model()->codAt(2);
    CallStore other(rig.settings.store, uniqueName("other"));
    other.open();
    const QList<qint64> cods = CapturedCalls(other).storeCaptured({sampleCall("9999")}, {}, "pc2");
    QTRY_COMPARE_WITH_TIMEOUT(rig.model()->rowCount(), 6, 1500);
    QCOMPARE(rig.model()->codAt(rig.currentRow()), chosen);
    CallList(other).deleteCall(chosen);
    QTRY_COMPARE_WITH_TIMEOUT(rig.model()->rowCount(), 5, 1500);
    QCOMPARE(rig.model()->rowOf(cods.first()), 4);
}

void TestMainWindow::typingDoesNotSearch()
{
    WindowRig rig(20);
    rig.grid()->setFocus();
    rig.grid()->setCurrentIndex(rig.model()->index(19, 0));
    QTest::keyClicks(rig.grid(), "1");
    QCOMPARE(rig.currentRow(), 19);
}

void TestMainWindow::deleteAsksFirst_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("Delete, Enter answers OK") << 0 << int(Qt::Key_Return) << true;
    QTest::newRow("Shift+Delete") << int(Qt::ShiftModifier) << int(Qt::Key_Return) << true;
    QTest::newRow("Ctrl+Delete") << int(Qt::ControlModifier) << int(Qt::Key_Return) << true;
    QTest::newRow("Alt+Delete") << int(Qt::AltModifier) << int(Qt::Key_Return) << true;
    QTest::newRow("Esc answers Cancel") << 0 << int(Qt::Key_Escape) << false;
}

void TestMainWindow::deleteAsksFirst()
{
    QFETCH(int, modifiers);
    QFETCH(int, answer);
    QFETCH(bool, deletes);
    WindowRig rig(10);
    rig.grid()->setFocus();
    rig.grid()->setCurrentIndex(rig.model()->index(4, 0));
    const qint64 chosen = rig.model()->codAt(4);
    QString asked;
    const auto poll = whenModalShows([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        asked = box->windowTitle() + u'|' + box->text();
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->buttons().size(), 2);
        QTest::keyClick(modal, Qt::Key(answer));
    });
    QTest::keyClick(rig.grid(), Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(asked, "Confirm|Deseja deletar o registro corrente ?");
    QCOMPARE(rig.storedCount(), deletes ? 9 : 10);
    QCOMPARE(rig.model()->rowCount(), deletes ? 9 : 10);
    QCOMPARE(rig.model()->rowOf(chosen), deletes ? -1 : 4);
    // The other rows keep their Cod.
    QCOMPARE(rig.model()->codAt(8), deletes ? 10 : 9);
}

void TestMainWindow::deleteKeepsRowChosenWhileCallArrives()
{
    WindowRig rig(4);
    rig.portButton()->click();
    rig.grid()->setFocus();
    rig.grid()->setCurrentIndex(rig.model()->index(1, 0));
    const qint64 chosen = rig.model()->codAt(1);
    const auto poll = whenModalShows([&](QWidget *modal) {
        QVERIFY(rig.terminal.write(RecordGenerator(23).record() + '\r'));
        // Capture goes on inside the box's own loop.
        QTRY_COMPARE(rig.storedCount(), 5);
        QCOMPARE(rig.currentRow(), 4);
        QTest::keyClick(modal, Qt::Key_Return);
    });
    QTest::keyClick(rig.grid(), Qt::Key_Delete);
    QCOMPARE(rig.storedCount(), 4);
    QCOMPARE(rig.model()->rowOf(chosen), -1);
    QCOMPARE(rig.model()->codAt(3), 5);
}

void TestMainWindow::deleteOnEmptyListAsksNothing()
{
    WindowRig rig;
    bool asked = false;
    const auto poll = whenModalShows([&](QWidget *modal) {
        asked = true;
        modal->close();
    });
    QTest::keyClick(rig.grid(), Qt::Key_Delete);
    QTest::qWait(50);
    QVERIFY(!asked);
}

void TestMainWindow::setupDialogChoices()
{
    PortSettings current;
    current.port = QStringLiteral("/dev/pts/7");
    current.baudRate = 19200;
    SetupDialog dialog(
        current, {QStringLiteral("ttyS1"), QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")});
    QCOMPARE(dialog.windowTitle(), "Setup");
    QCOMPARE(dialog.findChild<QGroupBox *>()->title(), " Settings ");
    auto combo = [&](const char *name) { return dialog.findChild<QComboBox *>(name); };
    auto items = [&](const char *name) {
        QStringList texts;
        for (int i = 0; i < combo(name)->count(); ++i)
            texts << combo(name)->itemText(i);
        return texts;
    };
    QCOMPARE(items("port"), (QStringList{"/dev/pts/7", "ttyS0", "ttyS1", "ttyUSB0"}));
    QCOMPARE(items("baudRate"),
             (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                          "19200", "38400", "56000", "57600", "115200", "128000", "256000"}));
    QCOMPARE(items("dataBits"), (QStringList{"5", "6", "7", "8"}));
    QCOMPARE(items("stopBits"), (QStringList{"1", "1.5", "2"}));
    QCOMPARE(items("parity"), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(items("flowControl"), (QStringList{"Hardware", "Software", "None", "Custom"}));
    QCOMPARE(combo("port")->currentText(), "/dev/pts/7");
    QCOMPARE(combo("baudRate")->currentText(), "19200");
    QCOMPARE(combo("dataBits")->currentText(), "8");
    QCOMPARE(combo("flowControl")->currentText(), "Hardware");
    QCOMPARE(dialog.settings(), current);

    combo("port")->setCurrentText("ttyS1");
    combo("baudRate")->setCurrentText("Custom");
    combo("parity")->setCurrentText("Even");
    combo("stopBits")->setCurrentText("2");
    combo("flowControl")->setCurrentText("Custom");
    const PortSettings chosen = dialog.settings();
    QCOMPARE(chosen.port, "ttyS1");
    QCOMPARE(chosen.baudRate, 9600);
    QCOMPARE(chosen.parity, QSerialPort::EvenParity);
    QCOMPARE(chosen.stopBits, QSerialPort::TwoStop);
    QCOMPARE(chosen.flowControl, QSerialPort::HardwareControl); // Custom changes nothing
    combo("flowControl")->setCurrentText("Software");
    QCOMPARE(dialog.settings().flowControl, QSerialPort::SoftwareControl);
}

void TestMainWindow::setupAppliesChoices()
{
    WindowRig rig;
    rig.portButton()->click();
    PseudoTerminal other;
    QStringList captions;
    connect(&linkOf<ComPort>(*rig.session), &ComPort::afterClose,
            [&] { captions << rig.portButton()->text(); });
    connect(&linkOf<ComPort>(*rig.session), &ComPort::afterOpen,
            [&] { captions << rig.portButton()->text(); });

    // Cancel changes nothing.
    const auto poll = whenModalShows([](QWidget *modal) {
        modal->findChild<QComboBox *>("baudRate")->setCurrentText("300");
        qobject_cast<QDialog *>(modal)->reject();
    });
    rig.child<QPushButton>("SpeedButton1")->click();
    QCOMPARE(linkOf<ComPort>(*rig.session).settings().baudRate, 9600);

    // OK with another port closes the old one and opens the new one.
    const auto secondPoll = whenModalShows([&](QWidget *modal) {
        auto *port = modal->findChild<QComboBox *>("port");
        port->addItem(other.path());
        port->setCurrentText(other.path());
        modal->findChild<QComboBox *>("baudRate")->setCurrentText("4800");
        qobject_cast<QDialog *>(modal)->accept();
    });
    rig.child<QPushButton>("SpeedButton1")->click();
    QCOMPARE(linkOf<ComPort>(*rig.session).settings().port, other.path());
    QCOMPARE(linkOf<ComPort>(*rig.session).settings().baudRate, 4800);
    QCOMPARE(captions, (QStringList{"Abrir Porta", "Fechar Porta"}));
    QVERIFY(linkOf<ComPort>(*rig.session).connected());
}

void TestMainWindow::noticesDoNotPileUp()
{
    QWidget parent;
    NoticeBox notices(&parent);
    notices.notify(QStringLiteral("64"));
    QMessageBox *box = notices.box();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(box->text(), "64");
    QCOMPARE(box->windowTitle(), ::applicationTitle());
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->buttons().size(), 1);
    notices.notify(QStringLiteral("66"));
    notices.notify(QStringLiteral("Evento no Rx Flag !!!!!! "));
    QTRY_VERIFY(box->text().startsWith("Evento no Rx Flag !!!!!! "));
    QCOMPARE(notices.box(), box);
    QVERIFY(box->text().contains("3 mensagens"));
    QCOMPARE(parent.findChildren<QMessageBox *>().size(), 1);

    // Once read and closed, the next message starts a new count.
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!notices.box() || !notices.box()->isVisible());
    notices.notify(QStringLiteral("0"));
    QTRY_VERIFY(notices.box() && notices.box()->isVisible());
    QTRY_COMPARE(notices.box()->text(), "0");
}

// A thousand rejected lines at once, as capture tells them after a batch: each kept for the
// session, in the log too, and the one box, updated a few times in place of a thousand, showing
// the newest with how many came.
void TestMainWindow::burstOfNoticesKeepsEveryOne()
{
    QWidget parent;
    NoticeBox notices(&parent);
    RecordingNotifier log;
    SessionAlerts alerts(notices, log);
    constexpr int kBurst = SessionAlerts::kKept;
    const auto notice = [](int line) {
        return QStringLiteral("Linha %1 guardada como rejeitada.").arg(line);
    };
    for (int line = 1; line <= kBurst; ++line)
        alerts.rejected(notice(line), QStringLiteral("?"), QStringLiteral("ilegível"));
    QCOMPARE(alerts.alerts().size(), kBurst);
    for (int at = 0; at < kBurst; ++at)
        QCOMPARE(alerts.alerts()[at].message, notice(kBurst - at));
    QCOMPARE(log.messages.size(), kBurst);
    QCOMPARE(log.messages.constLast(), notice(kBurst));
    QMessageBox *box = notices.box();
    QVERIFY(box && box->isVisible());
    QTRY_VERIFY2(box->text().startsWith(notice(kBurst) + u'\n'), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QStringLiteral("(%1 mensagens").arg(kBurst)),
             qPrintable(box->text()));
    QCOMPARE(parent.findChildren<QMessageBox *>().size(), 1);
}

void TestMainWindow::reportsButtonShowsDialog()
{
    WindowRig rig;
    rig.child<QPushButton>("SpeedButton3")->click();
    auto *dialog = rig.window->findChild<TFrnrelGeral *>();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Relatórios Gerais"));
}

void TestMainWindow::usersButtonShowsUsers()
{
    WindowRig rig;
    rig.child<QPushButton>("usersButton")->click();
    auto *users = rig.window->findChild<QWidget *>("UsersWindow");
    QVERIFY(users->isVisible());
    QCOMPARE(users->windowTitle(), QStringLiteral("Usuários"));
    // The window's own controls kept their places.
    QCOMPARE(rig.child<QPushButton>("SpeedButton3")->geometry(), QRect(671, 178, 84, 22));
    QVERIFY(!rig.child<QPushButton>("usersButton")
                 ->geometry()
                 .intersects(rig.child<QPushButton>("Bot_Fechar")->geometry()));
}

void TestMainWindow::queryButtonShowsQuery()
{
    WindowRig rig;
    rig.child<QPushButton>("queryButton")->click();
    auto *query = rig.window->findChild<QWidget *>("QueryWindow");
    QVERIFY(query->isVisible());
    QCOMPARE(query->windowTitle(), QStringLiteral("Consultar chamadas"));
    for (const char *other : {"SpeedButton3", "Bot_Fechar", "tariffsButton", "usersButton"}) {
        QVERIFY(!rig.child<QPushButton>("queryButton")
                     ->geometry()
                     .intersects(rig.child<QPushButton>(other)->geometry()));
    }
}

// "Configurações" writes the mask into the file the program reads, keeping what it does not
// show, and the open query window hides the digits at once; a bad value writes nothing.
void TestMainWindow::settingsWindowMasksAtOnce()
{
    WindowRig rig(2);
    QFile file(rig.settings.filePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("; escrito à mão\n[Privacy]\nmaskDigits=0\n[Outro]\nguardar=1\n");
    file.close();
    rig.child<QPushButton>("queryButton")->click();
    auto *query = rig.window->findChild<QWidget *>("QueryWindow");
    query->findChild<QDateEdit *>(QStringLiteral("inicioEdit"))->setDate(QDate(2026, 12, 1));
    query->findChild<QDateEdit *>(QStringLiteral("fimEdit"))->setDate(QDate(2026, 12, 31));
    query->findChild<QPushButton *>(QStringLiteral("consultarButton"))->click();
    const QAbstractItemModel *calls =
        query->findChild<QTableView *>(QStringLiteral("callsView"))->model();
    const auto dialled = [&] { return calls->index(0, CallQuery::NumeroDisc).data().toString(); };
    QTRY_COMPARE(dialled(), QStringLiteral("0800123"));

    const auto change = [&](const QString &path, const QString &value) {
        std::unique_ptr<QTimer> answer;
        const auto poll = whenModalShows([&](QWidget *modal) {
            auto *settings = qobject_cast<SettingsWindow *>(modal);
            QVERIFY(settings);
            settings->field(path)->setText(value);
            answer = whenModalShows([](QWidget *box) { qobject_cast<QDialog *>(box)->accept(); });
            static_cast<QDialog *>(settings)->accept();
            settings->reject();
        });
        rig.child<QPushButton>("settingsButton")->click();
    };
    for (const char *other : {"SpeedButton3", "Bot_Fechar", "tariffsButton", "usersButton",
                              "queryButton", "GroupBox2"}) {
        QVERIFY(!rig.child<QPushButton>("settingsButton")
                     ->geometry()
                     .intersects(rig.child<QWidget>(other)->geometry()));
    }
    change(QStringLiteral("Privacy/maskDigits"), QStringLiteral("3"));
    QTRY_COMPARE(dialled(), QStringLiteral("0800***"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), "; escrito à mão\n[Privacy]\nmaskDigits=3\n[Outro]\nguardar=1\n");
    file.close();

    change(QStringLiteral("Input/port"), QStringLiteral("porta"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("porta"));
}

void TestMainWindow::tariffsButtonShowsTariffs()
{
    WindowRig rig;
    TariffTable(rig.session->store())
        .importTariffs({{CallClass::Vc1, *Money::fromText("0,90"), 30, 6, QDate(2026, 1, 1)}});
    rig.child<QPushButton>("tariffsButton")->click();
    auto *tariffs = rig.window->findChild<QWidget *>("TariffsWindow");
    QVERIFY(tariffs->isVisible());
    QCOMPARE(tariffs->windowTitle(), QStringLiteral("Tarifas"));
    auto *table = tariffs->findChild<QTableWidget *>();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), "R$ 0,90");
    QVERIFY(!rig.child<QPushButton>("tariffsButton")
                 ->geometry()
                 .intersects(rig.child<QPushButton>("Bot_Fechar")->geometry()));

    // A correction, then "Recalcular" for the period: the call's cost follows, batch by batch
    // between events, and a message says when it is done.
    CallRow call = sampleCall(QStringLiteral("2001"));
    call.numeroDisc = QStringLiteral("0987654321");
    call.duracao = QStringLiteral("0:01:00");
    call.dataFinal = QDate::currentDate();
    CapturedCalls(rig.session->store()).storeCaptured({call}, {}, "pc1");
    auto cost = [&] {
        QSqlQuery query(rig.session->store().database());
        query.exec(QStringLiteral("SELECT Custo FROM Tbl_Simples ORDER BY Cod DESC LIMIT 1"));
        return query.next() ? query.value(0).toLongLong() : -1;
    };
    QCOMPARE(cost(), 9000);
    TariffTable(rig.session->store())
        .importTariffs({{CallClass::Vc1, *Money::fromText("0,50"), 30, 6, QDate(2026, 1, 1)}});
    QString said;
    const auto answer = whenModalShows([&](QWidget *modal) {
        said = qobject_cast<QMessageBox *>(modal)->text();
        modal->close();
    });
    tariffs->findChild<QPushButton *>("rerate")->click();
    QTRY_VERIFY(said.contains("calculados de novo"));
    QCOMPARE(cost(), 5000);
}

void TestMainWindow::viewsBesideRunningCapture()
{
    QTemporaryDir data;
    QLockFile service(data.filePath(QStringLiteral("captura-pc1.lock")));
    QVERIFY(service.tryLock());
    WindowRig rig(3, data.path());
    QVERIFY(!rig.portButton()->isEnabled());
    QVERIFY(!rig.child<QPushButton>("SpeedButton1")->isEnabled());
    QCOMPARE(rig.child<QGroupBox>("GroupBox2")->title(),
             QStringLiteral("Porta Serial (serviço ativo)"));
    QVERIFY(rig.child<QGroupBox>("GroupBox2")
                ->toolTip()
                .contains(QStringLiteral("processo %1").arg(QCoreApplication::applicationPid())));
    QTRY_COMPARE(rig.model()->rowCount(), 3);
}

void TestMainWindow::networkLinkFromThePortButtons()
{
    const auto freePort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    };
    WindowRig rig(0, QString(), [&](AppSettings &settings) {
        settings.input.kind = InputSettings::Kind::TcpServer;
        settings.input.network.role = NetworkSettings::Role::Server;
        settings.input.network.port = freePort();
    });
    // "Setup" offers the network settings, for this run.
    const quint16 chosen = freePort();
    auto answer = whenModalShows([&](QWidget *modal) {
        QVERIFY(qobject_cast<NetworkDialog *>(modal));
        modal->findChild<QLineEdit *>("hostEdit")->setText("127.0.0.1");
        modal->findChild<QSpinBox *>("portBox")->setValue(chosen);
        qobject_cast<QDialog *>(modal)->accept();
    });
    rig.child<QPushButton>("SpeedButton1")->click();
    QCOMPARE(linkOf<NetworkInput>(*rig.session).settings().port, chosen);

    rig.portButton()->click();
    QCOMPARE(rig.portButton()->text(), "Fechar Porta");
    QTcpSocket exchange;
    exchange.connectToHost(QHostAddress::LocalHost, chosen);
    QVERIFY(exchange.waitForConnected(2000));
    exchange.write(RecordGenerator(5).record() + '\r');
    QTRY_COMPARE(rig.model()->rowCount(), 1);
    QVERIFY(rig.child<QGroupBox>("GroupBox2")->toolTip().contains(QStringLiteral("pc1: ")));
    rig.portButton()->click();
    QCOMPARE(rig.portButton()->text(), "Abrir Porta");
    QTRY_COMPARE(exchange.state(), QAbstractSocket::UnconnectedState);
}

void TestMainWindow::captionsShowWhole_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption"); // empty: the one it shows
    QTest::newRow("Fechar") << "Bot_Fechar"
                            << "";
    QTest::newRow("Consultar") << "queryButton"
                               << "";
    QTest::newRow("Relatórios") << "SpeedButton3"
                                << "";
    QTest::newRow("Configurações") << "settingsButton"
                                   << "";
    QTest::newRow("Setup") << "SpeedButton1"
                           << "";
    QTest::newRow("Abrir Porta") << "Bot_Porta"
                                 << "Abrir Porta";
    QTest::newRow("Fechar Porta") << "Bot_Porta"
                                  << "Fechar Porta";
    for (const char *button :
         {"firstStepsButton", "queryButton", "settingsButton", "tariffsButton", "usersButton"})
        QTest::newRow(button) << button << "";
    QTest::newRow("Porta Serial") << "GroupBox2"
                                  << "";
    QTest::newRow("beside the service") << "GroupBox2"
                                        << "Porta Serial (serviço ativo)";
}

void TestMainWindow::captionsShowWhole()
{
    QFETCH(QString, control);
    QFETCH(QString, caption);
    WindowRig rig;
    const auto *widget = rig.window->findChild<QWidget *>(control);
    QVERIFY(widget);
    QCOMPARE(widget->font().family(), QStringLiteral("Liberation Sans"));
    const int overflow = captionOverflow(widget, caption);
    QVERIFY2(overflow <= 0, qPrintable(QStringLiteral("%1 px too wide").arg(overflow)));
}

void TestMainWindow::iconsAreCrispAtTwiceTheScale()
{
    WindowRig rig;
    for (const QIcon &icon :
         {rig.window->windowIcon(), rig.child<QPushButton>("Bot_Fechar")->icon(),
          rig.window->findChild<QPushButton *>("BitBtn3")->icon()}) {
        const QSize size = icon.availableSizes().constFirst();
        // Drawn for two device pixels per pixel, not an enlarged copy.
        QVERIFY(icon.availableSizes().contains(size * 2));
    }
}

void TestMainWindow::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter gets a full stop") << "Porta inexistente"
                                             << "Porta inexistente.";
    QTest::newRow("full stop stays") << "Fim."
                                     << "Fim.";
    QTest::newRow("exclamation sorts before") << "Erro!"
                                              << "Erro!";
    QTest::newRow("closing parenthesis sorts before") << "falhou (5)"
                                                      << "falhou (5)";
    QTest::newRow("digit sorts after") << "erro 5"
                                       << "erro 5.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(::errorText(message), shown);
}

void TestMainWindow::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("lower case") << "/usr/bin/bilhetador"
                                << "bilhetador";
    QTest::newRow("mixed case") << "/opt/Projeto_MEV.exe"
                                << "Projeto_mev";
    QTest::newRow("no folder") << "BILHETADOR"
                               << "Bilhetador";
}

void TestMainWindow::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(::applicationTitle(path), title);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
