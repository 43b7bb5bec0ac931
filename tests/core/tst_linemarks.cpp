/*
 * Feeds a decoder bytes in which 0xFF opens a mark, and checks the data left without the marks and
 * the counts of breaks and bad characters. Each row is decoded once per split point, so a mark cut
 * in two must be carried from one call to the next.
 */
#include "input/serial/linemarkdecoder.h"

#include <QTest>

// The kernel's marks for breaks and bad characters, split at every point.
class TestLineMarks : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
};

void TestLineMarks::decode_data()
{
    QTest::addColumn<QByteArray>("marked");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("breaks");
    QTest::addColumn<int>("errorCharacters");

    QTest::newRow("plain") << QByteArray("abc\r") << QByteArray("abc\r") << 0 << 0;
    // The length is given because the constructor would otherwise stop at the first NUL.
    QTest::newRow("break") << QByteArray("ab\xFF\0\0cd", 7) << QByteArray("abcd") << 1 << 0;
    QTest::newRow("framing error keeps the character")
        << QByteArray("a\xFF\0xb", 5) << QByteArray("axb") << 0 << 1;
    QTest::newRow("literal 0xFF") << QByteArray("a\xFF\xFFz") << QByteArray("a\xFFz") << 0 << 0;
    QTest::newRow("literal 0xFF then break")
        << QByteArray("\xFF\xFF\xFF\0\0", 5) << QByteArray("\xFF") << 1 << 0;
    QTest::newRow("NUL stays data") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3) << 0 << 0;
    // The byte after 0xFF 0 is taken as it is: here 0xFF is data and opens no new mark.
    QTest::newRow("bad character 0xFF")
        << QByteArray("\xFF\0\xFF", 3) << QByteArray("\xFF") << 0 << 1;
    QTest::newRow("two breaks") << QByteArray("\xFF\0\0\xFF\0\0", 6) << QByteArray() << 2 << 0;
}

void TestLineMarks::decode()
{
    QFETCH(QByteArray, marked);
    QFETCH(QByteArray, data);
    QFETCH(int, breaks);
    QFETCH(int, errorCharacters);
    // Whole, and split in two at every point.
    for (qsizetype split = 0; split <= marked.size(); ++split) {
        // A fresh decoder, so nothing is carried over from the last split.
        LineMarkDecoder decoder;
        const LineMarkDecoder::Result first = decoder.decode(marked.first(split));
        const LineMarkDecoder::Result second = decoder.decode(marked.sliced(split));
        QCOMPARE(first.data + second.data, data);
        QCOMPARE(first.breaks + second.breaks, breaks);
        QCOMPARE(first.errorCharacters + second.errorCharacters, errorCharacters);
    }
}

QTEST_GUILESS_MAIN(TestLineMarks)
#include "tst_linemarks.moc"
