#include "common/systemerror.h"

#include <cerrno>
#include <cstring>
#include <QTest>

// The reasons the system and Qt give in English reach the operator in Portuguese.
class TestSystemError : public QObject
{
    Q_OBJECT
private slots:
    void reasonsInPortuguese_data();
    void reasonsInPortuguese();
};

void TestSystemError::reasonsInPortuguese_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full disk, as the C library says it")
        << QString::fromLocal8Bit(std::strerror(ENOSPC)) << "não há espaço livre no dispositivo";
    QTest::newRow("a refused connection") << "Connection refused"
                                          << "a conexão foi recusada";
    QTest::newRow("a folder named as a file") << "Filename refers to a directory"
                                              << "o nome é de uma pasta";
    QTest::newRow("a folder opened as a file") << "file to open is a directory"
                                               << "é uma pasta";
    QTest::newRow("a file that cannot be written") << "Existing file /var/x.csv is not writable"
                                                   << "o arquivo existente não pode ser gravado";
    QTest::newRow("anything else as it came") << "Unknown error"
                                              << "Unknown error";
}

void TestSystemError::reasonsInPortuguese()
{
    QFETCH(QString, said);
    QFETCH(QString, reason);
    QCOMPARE(systemReason(said), reason);
}

QTEST_GUILESS_MAIN(TestSystemError)
#include "tst_systemerror.moc"
