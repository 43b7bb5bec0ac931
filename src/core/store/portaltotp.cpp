/*
 * Keeps a login's TOTP secret and recovery codes in two tables and decides whether a typed code
 * passes. Enrolment proves a first code, seals the secret and stores it beside the hashes of fresh
 * recovery codes. Later codes are checked against the opened secret and must move a stored time
 * step forward, while a recovery code is spent by deleting its row. Nothing is remembered between
 * calls outside the store, so two requests at once are told apart by how many rows their statement
 * changed.
 */
#include "store/portaltotp.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "common/sealedsecrets.h"
#include "common/totp.h"
#include "store/audittrail.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

const QString kReadFailure = QStringLiteral("Não foi possível ler o segundo fator do portal");
const QString kWriteFailure = QStringLiteral("Não foi possível gravar o segundo fator do portal");

// No 0, O, 1 or I: a code copied from paper is read back as written. 32 letters, five bits
// each: sixteen of them are 80 random bits, beyond any guessing of their hashes.
constexpr QStringView kRecoveryLetters = u"ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Counted without hyphens, as useRecoveryCode measures a typed code: another length would turn
// away the codes already handed out.
constexpr int kRecoveryLength = 16;

// What a sealed secret belongs to: moved onto another login's row it does not open.
QByteArray sealContext(const QString &login)
{
    // Sealing and opening must build the same bytes, so a change here would leave the secrets
    // already stored unopenable.
    return "Totp_Portal/" + login.toUtf8();
}

// Gives four groups of four, as in ABCD-EFGH-JKLM-NPQR: the hyphens come before letters 4, 8 and
// 12, counted from 0, so none starts or ends the code.
QString newRecoveryCode()
{
    QString code;
    for (int each = 0; each < kRecoveryLength; ++each) {
        if (each > 0 && each % 4 == 0)
            code += u'-';
        // Drawn from the system's generator, since these codes stand in for the second factor;
        // bounded(32) gives 0 to 31, an index for each letter.
        code += kRecoveryLetters[QRandomGenerator::system()->bounded(int(kRecoveryLetters.size()))];
    }
    return code;
}

} // namespace

PortalTotp::PortalTotp(CallStore &store) : m_store(store) {}

QString PortalTotp::normalizedRecoveryCode(const QString &typed)
{
    // "abcd-efgh jklm-npqr" becomes "ABCDEFGHJKLMNPQR". Other characters stay, and then the length
    // or the hash does not match.
    QString code = typed.toUpper();
    code.remove(u'-');
    code.remove(u' ');
    return code;
}

// The codes are random enough that a plain hash keeps them: a slow one, as passwords need,
// would only make each login with a code slower.
QString PortalTotp::recoveryHash(const QString &login, const QString &code) const
{
    // The login is part of the hash, so the same code under two logins gives two hashes. The code
    // is normalized here both when stored and when checked, so its hyphens make no difference; the
    // login is taken exactly as given.
    return QString::fromLatin1(
        QCryptographicHash::hash((login + u'\n' + normalizedRecoveryCode(code)).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex());
}

PortalTotp::State PortalTotp::state(const QString &login)
{
    State state;
    QSqlQuery secret =
        runSql(m_store, QStringLiteral("SELECT Ativado FROM Totp_Portal WHERE Login = ?"), {login},
               kReadFailure);
    // Without a secret the defaults stand, and recovery codes are not even counted.
    if (!secret.next())
        return state;
    state.enrolled = true;
    state.since = m_store.dialect().readTimestamp(secret.value(0));
    QSqlQuery codes =
        runSql(m_store, QStringLiteral("SELECT COUNT(*) FROM Recuperacao_Portal WHERE Login = ?"),
               {login}, kReadFailure);
    state.recoveryCodesLeft = codes.next() ? codes.value(0).toInt() : 0;
    return state;
}

std::optional<QStringList> PortalTotp::enrol(const QString &login, const QByteArray &secret,
                                             const QString &code, qint64 unixSeconds,
                                             const QString &peer)
{
    // The matched step is stored below as the last one taken, so the code that enrols cannot also
    // log in afterwards.
    const std::optional<qint64> step = Totp::stepOf(secret, code, unixSeconds);
    if (!step)
        return std::nullopt;
    // Sealed before the transaction: making the key file the first time waits for the disk.
    const QByteArray sealed =
        SealedSecrets(m_store.config().secretsKey).seal(secret, sealContext(login));
    // The readable codes exist only in this list; the table gets their hashes, so they cannot be
    // shown again later.
    QStringList codes;
    for (int each = 0; each < kRecoveryCodes; ++each)
        codes << newRecoveryCode();
    AuditTrail(m_store).record(
        {login, peer, QStringLiteral("segundo fator ativado"),
         QStringLiteral("codigos de recuperacao=%1").arg(kRecoveryCodes)},
        [&] {
            // Tested before the delete below, which would otherwise wipe the recovery codes of a
            // login already enrolled.
            if (runSql(m_store, QStringLiteral("SELECT 1 FROM Totp_Portal WHERE Login = ?"),
                       {login}, kWriteFailure)
                    .next()) {
                throw Failure(QStringLiteral("o login %1 já usa TOTP").arg(quotedText(login)));
            }
            // Rows left under this login would still be accepted and would raise the count in
            // state().
            runSql(m_store, QStringLiteral("DELETE FROM Recuperacao_Portal WHERE Login = ?"),
                   {login}, kWriteFailure);
            runSql(m_store,
                   QStringLiteral("INSERT INTO Totp_Portal (Login, Segredo, Ultimo_Passo, Ativado) "
                                  "VALUES (?, ?, ?, ?)"),
                   {login, QString::fromLatin1(sealed), *step,
                    m_store.dialect().timestamp(QDateTime::currentDateTime())},
                   kWriteFailure);
            for (const QString &each : codes) {
                runSql(m_store,
                       QStringLiteral("INSERT INTO Recuperacao_Portal (Login, Hash) VALUES (?, ?)"),
                       {login, recoveryHash(login, each)}, kWriteFailure);
            }
            return true;
        });
    return codes;
}

PortalTotp::Verdict PortalTotp::checkCode(const QString &login, const QString &code,
                                          qint64 unixSeconds)
{
    QSqlQuery kept = runSql(
        m_store, QStringLiteral("SELECT Segredo, Ultimo_Passo FROM Totp_Portal WHERE Login = ?"),
        {login}, kReadFailure);
    if (!kept.next())
        return Verdict::NotEnrolled;
    const QByteArray secret = SealedSecrets(m_store.config().secretsKey)
                                  .open(kept.value(0).toString().toLatin1(), sealContext(login));
    const qint64 lastTaken = kept.value(1).toLongLong();
    // The read is ended before the update below writes to the same table; both values are already
    // copied out.
    kept.finish();
    const std::optional<qint64> step = Totp::stepOf(secret, code, unixSeconds);
    if (!step)
        return Verdict::Wrong;
    // With 100 as the last step taken, a code of step 99 or 100 stops here and one of step 101
    // goes on.
    if (*step <= lastTaken)
        return Verdict::Replayed;
    // Of two requests with the same code, only one moves the step on.
    const int moved = runSql(m_store,
                             QStringLiteral("UPDATE Totp_Portal SET Ultimo_Passo = ? "
                                            "WHERE Login = ? AND Ultimo_Passo < ?"),
                             {*step, login, *step}, kWriteFailure)
                          .numRowsAffected();
    // If two requests both read 100 and bring step 101, the first update changes one row; the
    // second finds 101 < 101 false, changes none and is told Replayed.
    return moved == 1 ? Verdict::Taken : Verdict::Replayed;
}

std::optional<int> PortalTotp::useRecoveryCode(const QString &login, const QString &code,
                                               const QString &peer)
{
    // A code of the wrong length is turned away before the audit or the table is touched.
    if (normalizedRecoveryCode(code).size() != kRecoveryLength)
        return std::nullopt;
    int left = 0;
    // The row says how many codes are left, counted by the change that spends this one.
    AuditEntry entry{login, peer, QStringLiteral("codigo de recuperacao usado"), {}};
    const bool spent = AuditTrail(m_store).record(entry, [&] {
        const int removed =
            runSql(m_store,
                   QStringLiteral("DELETE FROM Recuperacao_Portal WHERE Login = ? AND Hash = ?"),
                   {login, recoveryHash(login, code)}, kWriteFailure)
                .numRowsAffected();
        // No row goes when the code was never the login's or is already spent, even by a request a
        // moment earlier.
        if (removed != 1)
            return false;
        QSqlQuery count = runSql(
            m_store, QStringLiteral("SELECT COUNT(*) FROM Recuperacao_Portal WHERE Login = ?"),
            {login}, kWriteFailure);
        left = count.next() ? count.value(0).toInt() : 0;
        // Known only after the delete, so it is filled in while record runs; a copy of the entry
        // made before would lack it.
        entry.detalhes = QStringLiteral("restam=%1").arg(left);
        return true;
    });
    if (!spent)
        return std::nullopt;
    // Zero means that the last code was just accepted, so callers must test whether there is a
    // value, not whether it is nonzero.
    return left;
}

bool PortalTotp::disableAudited(const QString &login, const QString &byWhom)
{
    return AuditTrail(m_store).record(
        {byWhom,
         {},
         QStringLiteral("segundo fator desligado"),
         QStringLiteral("login=%1").arg(login)},
        [&] {
            const int removed =
                runSql(m_store, QStringLiteral("DELETE FROM Totp_Portal WHERE Login = ?"), {login},
                       kWriteFailure)
                    .numRowsAffected();
            runSql(m_store, QStringLiteral("DELETE FROM Recuperacao_Portal WHERE Login = ?"),
                   {login}, kWriteFailure);
            // Recovery codes are cleared either way, but only a removed secret counts as having
            // had a second factor.
            return removed > 0;
        });
}

void PortalTotp::forget(const QString &login)
{
    // A table's name cannot be a bound value, so it is put into the text from these two fixed
    // names; the login stays bound.
    for (const char *table : {"Totp_Portal", "Recuperacao_Portal"}) {
        runSql(m_store, QStringLiteral("DELETE FROM %1 WHERE Login = ?").arg(QLatin1String(table)),
               {login}, kWriteFailure);
    }
}
