#include "common/failure.h"
#include "common/sealedsecrets.h"
#include "common/totp.h"
#include "store/audittrail.h"
#include "store/portaltotp.h"
#include "store/portalusers.h"
#include "store/storeschema.h"
#include "storefixture.h"

#include <atomic>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QTest>
#include <thread>

// The portal's second factor in the store: codes as RFC 6238 makes them, taken within a window
// of one step and never twice; the secret kept sealed under a key outside the store; recovery
// codes kept hashed, each taken once; switching it off; a store of version 18 gaining the tables.
class TestPortalTotp : public QObject
{
    Q_OBJECT
private slots:
    void codesAreTheRfcs_data();
    void codesAreTheRfcs();
    void codesWithinOneStep_data();
    void codesWithinOneStep();
    void enrolmentNeedsAFirstCode();
    void aCodeIsTakenOnce();
    void twoBrowsersSendingOneCode();
    void secretIsSealedOutsideTheStore();
    void sealedSecretRefusedElsewhere_data();
    void sealedSecretRefusedElsewhere();
    void keyIsMadeOnceByManyAtOnce();
    void recoveryCodesAreTakenOnce();
    void switchingOffAndRemoving();
    void storeOfVersion18GainsTheTables();
};

namespace {

// RFC 6238's own secret for HMAC-SHA1.
const QByteArray kRfcSecret = "12345678901234567890";
const QString kLogin = QStringLiteral("carla");
constexpr qint64 kNow = 1'798'000'020; // in 2026, the first second of its step

QStringList auditActions(CallStore &store)
{
    QStringList actions;
    const QList<AuditTrail::Row> rows = AuditTrail(store).latest(100);
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        actions << row->entry.acao + u' ' + row->entry.detalhes;
    return actions;
}

// Carla, enrolled at kNow with the RFC's secret; her recovery codes.
QStringList enrolled(CallStore &store)
{
    PortalUser carla;
    carla.login = kLogin;
    carla.papel = PortalUser::Role::Gestor;
    carla.setores = {QStringLiteral("Vendas")};
    PortalUsers(store).add(carla, "senha da carla");
    return PortalTotp(store)
        .enrol(kLogin, kRfcSecret, Totp::codeAt(kRfcSecret, Totp::stepAt(kNow)), kNow,
               QStringLiteral("192.0.2.1"))
        .value();
}

QString codeOfStepsAway(int steps)
{
    return Totp::codeAt(kRfcSecret, Totp::stepAt(kNow) + steps);
}

} // namespace

// Appendix B of RFC 6238, SHA-1, the last six of its eight digits: what every authenticator app
// shows for the same secret and moment.
void TestPortalTotp::codesAreTheRfcs_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("code");
    QTest::newRow("59") << qint64(59) << "287082";
    QTest::newRow("1111111109") << qint64(1111111109) << "081804";
    QTest::newRow("1111111111") << qint64(1111111111) << "050471";
    QTest::newRow("1234567890") << qint64(1234567890) << "005924";
    QTest::newRow("2000000000") << qint64(2000000000) << "279037";
    QTest::newRow("20000000000, past 2038") << qint64(20000000000) << "353130";
}

void TestPortalTotp::codesAreTheRfcs()
{
    QFETCH(qint64, time);
    QFETCH(QString, code);
    QCOMPARE(Totp::codeAt(kRfcSecret, Totp::stepAt(time)), code);
    QCOMPARE(Totp::stepOf(kRfcSecret, code, time), Totp::stepAt(time));
    // The key an app is given by hand or in the QR code.
    QCOMPARE(Totp::base32(kRfcSecret), QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
    QVERIFY(Totp::uri(QStringLiteral("Bilhetador"), QStringLiteral("ana@empresa"), kRfcSecret)
                .startsWith(QStringLiteral("otpauth://totp/Bilhetador:ana%40empresa?secret="
                                           "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Bilhetador")));
}

void TestPortalTotp::codesWithinOneStep_data()
{
    QTest::addColumn<int>("stepsAway"); // of the code, from the step of the moment it is checked
    QTest::addColumn<qint64>("secondsIntoStep");
    QTest::addColumn<QString>("typed"); // "*": the step's own code
    QTest::addColumn<bool>("taken");
    QTest::newRow("this step") << 0 << qint64(0) << "*" << true;
    QTest::newRow("this step, its last second") << 0 << qint64(29) << "*" << true;
    QTest::newRow("the step before") << -1 << qint64(29) << "*" << true;
    QTest::newRow("the step after") << 1 << qint64(0) << "*" << true;
    QTest::newRow("two steps before") << -2 << qint64(29) << "*" << false;
    QTest::newRow("two steps after") << 2 << qint64(0) << "*" << false;
    QTest::newRow("five digits") << 0 << qint64(0) << "12345" << false;
    QTest::newRow("seven digits") << 0 << qint64(0) << "1234567" << false;
    QTest::newRow("letters") << 0 << qint64(0) << "12a456" << false;
    QTest::newRow("empty") << 0 << qint64(0) << "" << false;
}

void TestPortalTotp::codesWithinOneStep()
{
    QFETCH(int, stepsAway);
    QFETCH(qint64, secondsIntoStep);
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    const QString code = typed == u"*" ? codeOfStepsAway(stepsAway) : typed;
    const std::optional<qint64> step = Totp::stepOf(kRfcSecret, code, kNow + secondsIntoStep);
    QCOMPARE(step.has_value(), taken);
    if (taken)
        QCOMPARE(*step, Totp::stepAt(kNow) + stepsAway);
}

// Nothing is kept until the app shows it has the key: a wrong first code keeps no secret and no
// recovery codes, and writes no row of enrolment.
void TestPortalTotp::enrolmentNeedsAFirstCode()
{
    TemporaryStore fixture;
    PortalTotp totp(*fixture.store);
    QVERIFY(!totp.enrol(kLogin, kRfcSecret, codeOfStepsAway(3), kNow, {}));
    QVERIFY(!totp.state(kLogin).enrolled);
    QCOMPARE(auditActions(*fixture.store), QStringList());
    QVERIFY(!QFile::exists(fixture.config.secretsKey)); // no key made for nothing

    const QStringList codes = enrolled(*fixture.store);
    const PortalTotp::State state = totp.state(kLogin);
    QVERIFY(state.enrolled);
    QCOMPARE(state.recoveryCodesLeft, PortalTotp::kRecoveryCodes);
    QVERIFY(qAbs(state.since.secsTo(QDateTime::currentDateTime())) < 3600);
    QCOMPARE(auditActions(*fixture.store).last(),
             QStringLiteral("segundo fator ativado codigos de recuperacao=10"));
    // A second enrolment would let a stolen session replace the person's phone.
    QVERIFY_THROWS_EXCEPTION(Failure,
                             totp.enrol(kLogin, kRfcSecret, codeOfStepsAway(1), kNow + 30, {}));
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(1), kNow), PortalTotp::Verdict::Taken);
}

// The first code confirmed the step it belongs to: neither it nor an older code passes again,
// however the clock stands within the window; a later one does.
void TestPortalTotp::aCodeIsTakenOnce()
{
    TemporaryStore fixture;
    enrolled(*fixture.store);
    PortalTotp totp(*fixture.store);
    using Verdict = PortalTotp::Verdict;
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(0), kNow), Verdict::Replayed);
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(0), kNow + 30), Verdict::Replayed);
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(-1), kNow), Verdict::Replayed);
    QString wrong = codeOfStepsAway(1);
    wrong.back() = QChar(u'0' + (wrong.back().digitValue() + 1) % 10);
    QCOMPARE(totp.checkCode(kLogin, wrong, kNow + 30), Verdict::Wrong);
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(1), kNow + 30), Verdict::Taken);
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(1), kNow + 30), Verdict::Replayed);
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(2), kNow + 30), Verdict::Taken);
    QCOMPARE(totp.checkCode(QStringLiteral("ana"), codeOfStepsAway(3), kNow + 90),
             Verdict::NotEnrolled);
}

// A code seen over someone's shoulder and sent at the same moment as theirs, by several
// connections at once: one of them gets in.
void TestPortalTotp::twoBrowsersSendingOneCode()
{
    TemporaryStore fixture;
    enrolled(*fixture.store);
    fixture.store->close();
    constexpr int kBrowsers = 6;
    std::atomic<int> ready = 0;
    std::atomic<int> taken = 0;
    std::atomic<int> replayed = 0;
    std::vector<std::thread> browsers;
    const QString code = codeOfStepsAway(1);
    for (int each = 0; each < kBrowsers; ++each) {
        browsers.emplace_back([&, each] {
            CallStore store(fixture.config, QStringLiteral("navegador-%1").arg(each));
            store.open();
            ++ready;
            while (ready < kBrowsers)
                std::this_thread::yield();
            const PortalTotp::Verdict verdict = PortalTotp(store).checkCode(kLogin, code, kNow);
            (verdict == PortalTotp::Verdict::Taken ? taken : replayed)++;
        });
    }
    for (std::thread &each : browsers)
        each.join();
    QCOMPARE(taken.load(), 1);
    QCOMPARE(replayed.load(), kBrowsers - 1);
}

// Whoever reads the store, a backup of it or a PostgreSQL login, finds no secret; the key that
// seals it lives in a file of the data folder that only its owner may read.
void TestPortalTotp::secretIsSealedOutsideTheStore()
{
    TemporaryStore fixture;
    const QStringList codes = enrolled(*fixture.store);
    QSqlQuery kept(fixture.store->database());
    QVERIFY(kept.exec(QStringLiteral("SELECT Segredo FROM Totp_Portal")) && kept.next());
    const QString sealed = kept.value(0).toString();
    QVERIFY2(sealed.startsWith(QStringLiteral("aes256gcm:")), qPrintable(sealed));
    for (const QByteArray &clear : {kRfcSecret, kRfcSecret.toBase64(), kRfcSecret.toHex(),
                                    Totp::base32(kRfcSecret).toLatin1()})
        QVERIFY(!QByteArray::fromBase64(sealed.mid(10).toLatin1()).contains(clear) &&
                !sealed.contains(QString::fromLatin1(clear)));
    QCOMPARE(QFile(fixture.config.secretsKey).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(kept.exec(QStringLiteral("SELECT Hash FROM Recuperacao_Portal")));
    while (kept.next()) {
        for (const QString &code : codes)
            QVERIFY(!kept.value(0).toString().contains(PortalTotp::normalizedRecoveryCode(code)));
    }
}

void TestPortalTotp::sealedSecretRefusedElsewhere_data()
{
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("said");
    QTest::newRow("moved onto another login's row") << "moved"
                                                    << "não abre com a chave";
    QTest::newRow("changed in the store") << "changed"
                                          << "não abre com a chave";
    QTest::newRow("another key") << "other key"
                                 << "não abre com a chave";
    QTest::newRow("key lost") << "no key"
                              << "não existe";
    QTest::newRow("key readable by others") << "open key"
                                            << "pode ser lido por outros";
    QTest::newRow("key cut short") << "short key"
                                   << "está estragada";
}

void TestPortalTotp::sealedSecretRefusedElsewhere()
{
    QFETCH(QString, done);
    QFETCH(QString, said);
    TemporaryStore fixture;
    enrolled(*fixture.store);
    QString login = kLogin;
    QSqlQuery change(fixture.store->database());
    QFile key(fixture.config.secretsKey);
    if (done == u"moved") {
        login = QStringLiteral("ana");
        QVERIFY(change.exec(QStringLiteral("UPDATE Totp_Portal SET Login = 'ana'")));
    } else if (done == u"changed") {
        QVERIFY(change.exec(QStringLiteral("SELECT Segredo FROM Totp_Portal")) && change.next());
        QString sealed = change.value(0).toString();
        sealed[20] = sealed[20] == u'A' ? u'B' : u'A';
        QVERIFY(change.prepare(QStringLiteral("UPDATE Totp_Portal SET Segredo = ?")));
        change.addBindValue(sealed);
        QVERIFY(change.exec());
    } else if (done == u"other key") {
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write(QByteArray(32, 'k').toBase64() + '\n');
        key.close();
    } else if (done == u"no key") {
        QVERIFY(key.remove());
    } else if (done == u"open key") {
        QVERIFY(key.setPermissions(key.permissions() | QFile::ReadGroup));
    } else if (done == u"short key") {
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("AAAA\n");
        key.close();
    }
    try {
        PortalTotp(*fixture.store).checkCode(login, codeOfStepsAway(1), kNow);
        QFAIL("the secret was read");
    } catch (const Failure &error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    }
}

// Portals starting on a data folder without a key each seal a first secret at the same moment:
// one key is made, and every secret sealed opens with it.
void TestPortalTotp::keyIsMadeOnceByManyAtOnce()
{
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("dados/segredos.chave"));
    constexpr int kPortals = 8;
    std::atomic<int> ready = 0;
    std::vector<QByteArray> sealed(kPortals);
    std::vector<std::thread> portals;
    for (int each = 0; each < kPortals; ++each) {
        portals.emplace_back([&, each] {
            ++ready;
            while (ready < kPortals)
                std::this_thread::yield();
            sealed[each] = SealedSecrets(key).seal(QByteArray::number(each), "contexto");
        });
    }
    for (std::thread &each : portals)
        each.join();
    for (int each = 0; each < kPortals; ++each)
        QCOMPARE(SealedSecrets(key).open(sealed[each], "contexto"), QByteArray::number(each));
    QCOMPARE(QDir(folder.filePath(QStringLiteral("dados"))).entryList(QDir::Files),
             QStringList{QStringLiteral("segredos.chave")});
}

// Each recovery code lets its owner in once, typed in any case, with or without its hyphens;
// the audit says how many are left.
void TestPortalTotp::recoveryCodesAreTakenOnce()
{
    TemporaryStore fixture;
    const QStringList codes = enrolled(*fixture.store);
    QCOMPARE(codes.size(), PortalTotp::kRecoveryCodes);
    QCOMPARE(QSet<QString>(codes.cbegin(), codes.cend()).size(), PortalTotp::kRecoveryCodes);
    static const QRegularExpression kForm(QStringLiteral(
        "^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$"));
    for (const QString &code : codes)
        QVERIFY2(kForm.match(code).hasMatch(), qPrintable(code));

    PortalTotp totp(*fixture.store);
    const QString typed = codes[3].toLower().remove(u'-').insert(8, u' ');
    QCOMPARE(totp.useRecoveryCode(kLogin, typed, QStringLiteral("192.0.2.1")), 9);
    QCOMPARE(totp.useRecoveryCode(kLogin, codes[3], {}), std::nullopt);
    QCOMPARE(totp.useRecoveryCode(QStringLiteral("ana"), codes[4], {}), std::nullopt);
    QCOMPARE(totp.useRecoveryCode(kLogin, QStringLiteral("AAAA-AAAA-AAAA-AAAA"), {}), std::nullopt);
    QCOMPARE(totp.useRecoveryCode(kLogin, codes[4].left(10), {}), std::nullopt);
    for (int each = 0; each < codes.size(); ++each) {
        if (each != 3)
            QVERIFY(totp.useRecoveryCode(kLogin, codes[each], {}));
    }
    QCOMPARE(totp.state(kLogin).recoveryCodesLeft, 0);
    const QStringList actions = auditActions(*fixture.store);
    QCOMPARE(actions.count(QStringLiteral("codigo de recuperacao usado restam=9")), 1);
    QCOMPARE(actions.last(), QStringLiteral("codigo de recuperacao usado restam=0"));
    QCOMPARE(actions.size(), 1 + PortalTotp::kRecoveryCodes);
    QVERIFY(!AuditTrail(*fixture.store).firstBroken());
}

// A lost phone: the operator takes the second factor away, in the audit; a login removed takes
// its own with it, so that a new person given the same login does not inherit it.
void TestPortalTotp::switchingOffAndRemoving()
{
    TemporaryStore fixture;
    const QStringList codes = enrolled(*fixture.store);
    PortalTotp totp(*fixture.store);
    QVERIFY(totp.disableAudited(kLogin, QStringLiteral("linha de comando (root)")));
    QVERIFY(!totp.state(kLogin).enrolled);
    QCOMPARE(totp.useRecoveryCode(kLogin, codes[0], {}), std::nullopt);
    QCOMPARE(totp.checkCode(kLogin, codeOfStepsAway(1), kNow), PortalTotp::Verdict::NotEnrolled);
    const QList<AuditTrail::Row> last = AuditTrail(*fixture.store).latest(1);
    QCOMPARE(last.first().entry.login, QStringLiteral("linha de comando (root)"));
    QCOMPARE(last.first().entry.acao, QStringLiteral("segundo fator desligado"));
    QCOMPARE(last.first().entry.detalhes, QStringLiteral("login=carla"));
    QVERIFY(!totp.disableAudited(kLogin, QStringLiteral("linha de comando (root)")));
    QCOMPARE(AuditTrail(*fixture.store).latest(1).first().entry.acao,
             QStringLiteral("segundo fator desligado"));
    QCOMPARE(AuditTrail(*fixture.store).latest(2).last().entry.acao,
             QStringLiteral("segundo fator ativado"));

    QVERIFY(totp.enrol(kLogin, kRfcSecret, codeOfStepsAway(1), kNow, {}));
    QVERIFY(PortalUsers(*fixture.store).remove(kLogin));
    QVERIFY(!totp.state(kLogin).enrolled);
    QSqlQuery left(fixture.store->database());
    QVERIFY(left.exec(QStringLiteral("SELECT COUNT(*) FROM Recuperacao_Portal")) && left.next());
    QCOMPARE(left.value(0).toInt(), 0);
}

void TestPortalTotp::storeOfVersion18GainsTheTables()
{
    TemporaryStore fixture;
    fixture.store->open();
    QSqlQuery old(fixture.store->database());
    for (const char *statement : {"DROP TABLE Totp_Portal", "DROP TABLE Recuperacao_Portal",
                                  "UPDATE Versao_Esquema SET Versao = 18"})
        QVERIFY2(old.exec(QLatin1String(statement)), qPrintable(old.lastError().text()));
    QVERIFY2(dropColumnsAfter18(old), qPrintable(old.lastError().text()));
    fixture.store->close();

    fixture.store->open();
    QSqlQuery check(fixture.store->database());
    QVERIFY(check.exec(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema")) && check.next());
    QCOMPARE(check.value(0).toInt(), StoreSchema::kVersion);
    enrolled(*fixture.store);
    QCOMPARE(PortalTotp(*fixture.store).checkCode(kLogin, codeOfStepsAway(1), kNow),
             PortalTotp::Verdict::Taken);
}

QTEST_GUILESS_MAIN(TestPortalTotp)
#include "tst_portaltotp.moc"
