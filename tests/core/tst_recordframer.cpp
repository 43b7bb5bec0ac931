/*
 * Feeds byte streams to a RecordFramer in pieces and compares the lines handed to the callback,
 * and the bytes still pending, with what is expected. The two table-driven tests share
 * framesAtEveryChunkSize, which starts a new framer for each chunk size, because bytes left by one
 * pass would join the next. The last two tests feed one framer several times instead, as the bytes
 * carried from feed to feed are what they test.
 */
#include "input/recordframer.h"

#include <QTest>

// Lines out of received chunks, whatever the chunks' boundaries.
class TestRecordFramer : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row given there.
    void lines_data();
    void lines();
    void otherRecordEnds_data();
    void otherRecordEnds();
    void endPositions();
    void bufferSurvivesBetweenFeeds();
};

namespace {

// Each line as text, an overflowed one as "!LENGTH " and its beginning.
QStringList frame(RecordFramer &framer, const QByteArray &stream, qsizetype chunkSize)
{
    QStringList lines;
    // The chunk size must be above zero, or the loop would not advance. Nine bytes in chunks of 7
    // are fed as 7 and 2; an empty stream feeds nothing.
    for (qsizetype at = 0; at < stream.size(); at += chunkSize) {
        framer.feed(QByteArrayView(stream).sliced(at, std::min(chunkSize, stream.size() - at)),
                    [&](const QByteArray &line, qsizetype, RecordFramer::LineEnd end) {
                        const QString text = QString::fromLatin1(line);
                        lines << (end.kind == RecordFramer::LineEnd::Overflow
                                      ? QStringLiteral("!%1 ").arg(end.length) + text
                                      : text);
                    });
    }
    return lines;
}

// The same lines and the same leftover must come out whatever the chunk size. Size 1 puts CR and
// LF in different feeds, 4097 is one more than the longest line kept, and the stream's size plus
// one hands everything over at once.
void framesAtEveryChunkSize(const RecordEnd &recordEnd, const QByteArray &stream,
                            const QStringList &expected, const QByteArray &leftOver)
{
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(64),
                            qsizetype(4097), stream.size() + 1}) {
        RecordFramer framer(recordEnd);
        // A failed QCOMPARE returns from this helper, so the remaining chunk sizes are not tried
        // for that row.
        QCOMPARE(frame(framer, stream, chunk), expected);
        QCOMPARE(framer.pending(), leftOver);
    }
}

} // namespace

void TestRecordFramer::lines_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("leftOver");

    QTest::newRow("one line") << QByteArray("abc\r") << QStringList{"abc"} << QByteArray();
    QTest::newRow("several lines and a start")
        << QByteArray("one\rtwo\rthree\rfou") << QStringList{"one", "two", "three"}
        << QByteArray("fou");
    QTest::newRow("CR at the very start gives an empty line")
        << QByteArray("\rabc\r") << QStringList{"", "abc"} << QByteArray();
    QTest::newRow("two CRs in a row")
        << QByteArray("a\r\rb\r") << QStringList{"a", "", "b"} << QByteArray();
    QTest::newRow("LF joins the next line")
        << QByteArray("a\r\nb\r\n") << QStringList{"a", "\nb"} << QByteArray("\n");
    // The lengths are given because a QByteArray or QString made from a plain literal would end at
    // the NUL.
    QTest::newRow("NUL is an ordinary character")
        << QByteArray("a\0b\r", 4) << QStringList{QString::fromLatin1("a\0b", 3)} << QByteArray();
    QTest::newRow("no CR at all") << QByteArray("pending") << QStringList{}
                                  << QByteArray("pending");

    const QByteArray full(RecordFramer::kMaxLineLength, 'x');
    const QString fullText = QString::fromLatin1(full);
    // 4096 characters are kept and 2 more are only counted, hence 4098 in front of a text of 4096.
    // The short line after it shows that the overflow ends with its line.
    QTest::newRow("a longer line is handed as its beginning and its length")
        << full + "ab\rc\r" << QStringList{"!4098 " + fullText, "c"} << QByteArray();
    QTest::newRow("4095 characters and CR are a line")
        << full.left(4095) + '\r' << QStringList{QString::fromLatin1(full.left(4095))}
        << QByteArray();
    QTest::newRow("4096 characters and CR are a line")
        << full + '\r' << QStringList{fullText} << QByteArray();
    QTest::newRow("a megabyte without CR is one line, said at its end")
        << QByteArray(1 << 20, 'x') + "\rab\r" << QStringList{"!1048576 " + fullText, "ab"}
        << QByteArray();
    // 8193 bytes came in and the first 4096 are held; nothing is handed over before the CR.
    QTest::newRow("a long line not yet ended waits as its beginning")
        << full + full + "z" << QStringList{} << full;
}

void TestRecordFramer::lines()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, leftOver);
    framesAtEveryChunkSize(RecordEnd::cr(), stream, expected, leftOver);
}

void TestRecordFramer::otherRecordEnds_data()
{
    QTest::addColumn<RecordEnd>("recordEnd");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("leftOver");

    QTest::newRow("LF ends, CR stays")
        << RecordEnd::lf() << QByteArray("a\nb\r\nc") << QStringList{"a", "b\r"} << QByteArray("c");
    // An LF alone ends a line too, and just one CR is taken off before it: "c", CR, CR, LF gives
    // "c" and a CR.
    QTest::newRow("CRLF ends, CR before it dropped")
        << RecordEnd::crlf() << QByteArray("a\r\nb\nc\r\r\n") << QStringList{"a", "b", "c\r"}
        << QByteArray();
    const QByteArray full(RecordFramer::kMaxLineLength, 'x');
    // The CR is character 4097 here, yet the line must not count as overflowed, since that CR
    // belongs to the ending.
    QTest::newRow("CRLF: 4096 characters and CRLF are a line")
        << RecordEnd::crlf() << full + "\r\n"
        << QStringList{QString::fromLatin1(full)} << QByteArray();
    QTest::newRow("CRLF: the CR does not count in a long line's length")
        << RecordEnd::crlf() << full + "ab\r\n"
        << QStringList{"!4098 " + QString::fromLatin1(full)} << QByteArray();
    QTest::newRow("CRLF: a CR alone is part of the line")
        << RecordEnd::crlf() << QByteArray("a\rb\r\n") << QStringList{"a\rb"} << QByteArray();
    // The literals are broken after an escape because a hex escape takes every hex digit that
    // follows: "\x02a" would be one character.
    QTest::newRow("ETX or LF ends, the framing start stays for the layout")
        << RecordEnd{QByteArray("\x03\n"), false}
        << QByteArray("\x02"
                      "a\x03\x02"
                      "b\x03"
                      "c\nd")
        << QStringList{"\x02"
                       "a",
                       "\x02"
                       "b",
                       "c"}
        << QByteArray("d");
}

void TestRecordFramer::otherRecordEnds()
{
    QFETCH(RecordEnd, recordEnd);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, leftOver);
    framesAtEveryChunkSize(recordEnd, stream, expected, leftOver);
}

void TestRecordFramer::endPositions()
{
    RecordFramer framer;
    // Leaves "xy" pending. The positions below count from the start of their own feed, so the
    // first CR, second byte of "z\rab\r\rc", gives 2 and not 4.
    framer.feed("xy", [](const QByteArray &, qsizetype, RecordFramer::LineEnd) {});
    QList<qsizetype> ends;
    framer.feed("z\rab\r\rc",
                [&](const QByteArray &, qsizetype end, RecordFramer::LineEnd) { ends << end; });
    QCOMPARE(ends, (QList<qsizetype>{2, 5, 6}));
    // A long line ends where its end is, past all that was dropped.
    ends.clear();
    // The "c" still pending from the last feed joins this line but does not move its end: 5000
    // characters and the CR make 5001, then "z" and CR make 5003.
    framer.feed(QByteArray(5000, 'x') + "\rz\r",
                [&](const QByteArray &, qsizetype end, RecordFramer::LineEnd) { ends << end; });
    QCOMPARE(ends, (QList<qsizetype>{5001, 5003}));
}

void TestRecordFramer::bufferSurvivesBetweenFeeds()
{
    RecordFramer framer;
    // 100 is more than either text has, so each call of frame() is a single feed.
    QCOMPARE(frame(framer, "first part ", 100), QStringList{});
    QCOMPARE(frame(framer, "and the rest\r", 100), QStringList{"first part and the rest"});
    QVERIFY(framer.pending().isEmpty());
}

QTEST_GUILESS_MAIN(TestRecordFramer)
#include "tst_recordframer.moc"
