/*
 * Drives a ComPort through a pseudo-terminal, so opening, reading, reconfiguring and hang-up all
 * pass through the kernel's terminal layer without real hardware. Some tests use a bare port and
 * watch its signals or the terminal's termios flags; the others build a CaptureRig, which joins
 * the port to a CapturePipeline over a temporary store. Bytes written at the terminal then travel
 * through port and pipeline and are checked as rows read back with CallList. Arrival depends on
 * the event loop, which is why results are awaited with the QTRY macros.
 */
#include "capture/capturepipeline.h"
#include "common/failure.h"
#include "input/serial/comport.h"
#include "pseudoterminal.h"
#include "recordgenerator.h"
#include "recordingnotifier.h"
#include "store/calllist.h"
#include "storefixture.h"

#include <QSignalSpy>
#include <QTest>
#include <termios.h>

// The real serial path over pseudo-terminals: bytes written by the "exchange" end as rows.
class TestSerialCapture : public QObject
{
    Q_OBJECT
private slots:
    void openAndCloseNotify();
    void openFailureLeavesPortClosed();
    void kernelMarksLineConditions();
    void recordsBecomeRows_data();
    void recordsBecomeRows();
    void lineBufferSurvivesCloseAndOpen();
    void nulRaisesEventCharacter();
    void newPortWhileOpenReopens();
    void unpluggedDeviceClosesPort();
};

namespace {

// Only the port name is set; the other fields keep their defaults, and kernelMarksLineConditions
// depends on that when it expects 9600 baud and hardware flow control.
PortSettings settingsFor(const PseudoTerminal &terminal)
{
    PortSettings settings;
    settings.port = terminal.path();
    return settings;
}

// Member order matters: the journal takes its folder from the fixture and the pipeline is given
// the store, journal and notifier. Destruction runs backwards, so the port goes before the
// pipeline it feeds, and the pipeline before the store.
struct CaptureRig
{
    PseudoTerminal terminal;
    TemporaryStore fixture;
    RawJournal journal{fixture.folder.filePath(QStringLiteral("journal"))};
    RecordingNotifier notifier;
    CapturePipeline pipeline{*fixture.store, journal, notifier, RegionalSettings(),
                             QStringLiteral("pc1")};
    ComPort port;

    CaptureRig()
    {
        // The pipeline is attached and started before the port opens, so a receiver is in place
        // for the first byte read.
        pipeline.attach(port);
        pipeline.start();
        port.applySettings(settingsFor(terminal));
        port.open();
    }
};

} // namespace

void TestSerialCapture::openAndCloseNotify()
{
    PseudoTerminal terminal;
    QVERIFY(terminal.isValid());
    ComPort port;
    port.applySettings(settingsFor(terminal));
    QSignalSpy opened(&port, &ComPort::afterOpen);
    QSignalSpy closed(&port, &ComPort::afterClose);
    port.open();
    QVERIFY(port.connected());
    QCOMPARE(opened.size(), 1);
    port.close();
    QVERIFY(!port.connected());
    QCOMPARE(closed.size(), 1);
    // Closing a port that is already closed emits nothing more, so the count stays at one.
    port.close();
    QCOMPARE(closed.size(), 1);
}

void TestSerialCapture::openFailureLeavesPortClosed()
{
    ComPort port;
    PortSettings settings;
    settings.port = QStringLiteral("/dev/bilhetador-nao-existe");
    port.applySettings(settings);
    QSignalSpy opened(&port, &ComPort::afterOpen);
    try {
        port.open();
        QFAIL("opened a missing device");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains("/dev/bilhetador-nao-existe"),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains("não existe"), qPrintable(error.message()));
    }
    QVERIFY(!port.connected());
    QCOMPARE(opened.size(), 0);
}

void TestSerialCapture::kernelMarksLineConditions()
{
    PseudoTerminal terminal;
    ComPort port;
    port.applySettings(settingsFor(terminal));
    port.open();
    termios tio{};
    QCOMPARE(::tcgetattr(terminal.followerDescriptor(), &tio), 0);
    // PARMRK with INPCK makes the kernel put 0xFF 0x00 before a character with a parity error, and
    // a break arrives as 0xFF 0x00 0x00 while IGNBRK and BRKINT are off. IGNPAR would drop the bad
    // characters, and ISTRIP would cut the eighth bit.
    QVERIFY(tio.c_iflag & PARMRK);
    QVERIFY(tio.c_iflag & INPCK);
    QVERIFY(!(tio.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP)));
    QCOMPARE(cfgetispeed(&tio), speed_t(B9600));
    QVERIFY(tio.c_cflag & CRTSCTS);

    // A literal 0xFF comes through doubled by the kernel and leaves as one byte.
    QByteArray data;
    connect(&port, &ComPort::records, [&](const QByteArray &bytes) { data += bytes; });
    QVERIFY(terminal.write("a\xFFz"));
    QTRY_COMPARE(data, QByteArray("a\xFFz"));
}

void TestSerialCapture::recordsBecomeRows_data()
{
    QTest::addColumn<int>("writeSize");
    QTest::newRow("line by line") << 66;
    // A 23-byte write cannot reach from the start of a record to column 39, where the dialled
    // number begins, so each record is written in pieces.
    QTest::newRow("split inside lines") << 23;
    QTest::newRow("many lines at once") << 4000;
}

void TestSerialCapture::recordsBecomeRows()
{
    QFETCH(int, writeSize);
    CaptureRig rig;
    RecordGenerator generator(11);
    QByteArray stream;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray record = generator.record();
        expected << QString::fromLatin1(record.mid(39, 19).trimmed());
        stream += record + '\r';
    }
    // The last piece may be shorter, since mid() stops at the end of the stream. Processing events
    // between writes lets the port read while more is still to be written.
    for (qsizetype at = 0; at < stream.size(); at += writeSize) {
        QVERIFY(rig.terminal.write(stream.mid(at, writeSize)));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(CallList(*rig.fixture.store).countCalls(), 200);
    QStringList stored;
    for (const CallRow &row : CallList(*rig.fixture.store).callsAfter(0, 1000))
        stored << row.numeroDisc;
    QCOMPARE(stored, expected);
    QCOMPARE(rig.notifier.messages, QStringList());
}

void TestSerialCapture::lineBufferSurvivesCloseAndOpen()
{
    CaptureRig rig;
    const QByteArray record = RecordGenerator(12).record();
    QSignalSpy received(&rig.port, &ComPort::records);
    QVERIFY(rig.terminal.write(record.left(30)));
    // The first 30 bytes must have reached the port before it closes; otherwise the test would not
    // show what happens to a half-received line.
    QTRY_VERIFY(!received.isEmpty());
    rig.port.close();
    rig.port.open();
    QVERIFY(rig.terminal.write(record.mid(30) + '\r'));
    // The extension comes from the first six columns, sent before the close, so a correct row
    // proves that both halves were joined.
    QTRY_COMPARE(CallList(*rig.fixture.store).countCalls(), 1);
    QCOMPARE(CallList(*rig.fixture.store).callsAfter(0, 1).first().ramal,
             QString::fromLatin1(record.left(6).trimmed()));
}

void TestSerialCapture::nulRaisesEventCharacter()
{
    CaptureRig rig;
    QSignalSpy flags(&rig.port, &ComPort::notice);
    QVERIFY(rig.terminal.write(RecordGenerator(13).lineWith(RecordGenerator::Fault::Nul)));
    QTRY_COMPARE(CallList(*rig.fixture.store).countCalls(), 1);
    QCOMPARE(flags.size(), 1);
    QCOMPARE(rig.notifier.messages, QStringList{"Evento no Rx Flag !!!!!! "});
    // The dialled number is stored up to the NUL.
    QCOMPARE(CallList(*rig.fixture.store).callsAfter(0, 1).first().numeroDisc.size(), 6);
}

void TestSerialCapture::newPortWhileOpenReopens()
{
    CaptureRig rig;
    PseudoTerminal second;
    QStringList events;
    connect(&rig.port, &ComPort::afterOpen, [&] { events << "open"; });
    connect(&rig.port, &ComPort::afterClose, [&] { events << "close"; });
    PortSettings settings = settingsFor(second);
    settings.baudRate = 19200;
    rig.port.applySettings(settings);
    // A changed port name closes the old device before the new one is opened, and the new speed is
    // already in force on the second terminal.
    QCOMPARE(events, (QStringList{"close", "open"}));
    termios tio{};
    ::tcgetattr(second.followerDescriptor(), &tio);
    QCOMPARE(cfgetispeed(&tio), speed_t(B19200));

    // Other settings apply to the open port without closing it.
    settings.flowControl = QSerialPort::NoFlowControl;
    rig.port.applySettings(settings);
    QCOMPARE(events.size(), 2);
    ::tcgetattr(second.followerDescriptor(), &tio);
    QVERIFY(!(tio.c_cflag & CRTSCTS));

    // A port that cannot be opened leaves it closed, the rest not applied.
    PortSettings missing = settings;
    missing.port = QStringLiteral("/dev/bilhetador-nao-existe");
    missing.baudRate = 300;
    // The old port is closed first and the open then throws, so only a close is added. The new
    // name is kept, but the speed stays at 19200 instead of the 300 asked for.
    QVERIFY_THROWS_EXCEPTION(Failure, rig.port.applySettings(missing));
    QCOMPARE(events, (QStringList{"close", "open", "close"}));
    QCOMPARE(rig.port.settings().port, missing.port);
    QCOMPARE(rig.port.settings().baudRate, 19200);
}

void TestSerialCapture::unpluggedDeviceClosesPort()
{
    CaptureRig rig;
    QSignalSpy lost(&rig.port, &ComPort::portLost);
    rig.terminal.hangUp();
    // The hang-up is noticed in the event loop, hence the wait; the port closes by itself and the
    // notifier gets a single message.
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!rig.port.connected());
    QCOMPARE(rig.notifier.messages.size(), 1);
}

QTEST_GUILESS_MAIN(TestSerialCapture)
#include "tst_serialcapture.moc"
