#pragma once

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class CallStore;

// The portal's second factor, in the tables Totp_Portal and Recuperacao_Portal: each person's
// TOTP secret, sealed with the key outside the store, the last time step a code was taken for,
// and recovery codes kept only as hashes, each taken once. Every change goes to the audit with
// it. Throws Failure.
class PortalTotp
{
public:
    static constexpr int kRecoveryCodes = 10;

    explicit PortalTotp(CallStore &store);

    struct State
    {
        bool enrolled = false;
        QDateTime since;
        int recoveryCodesLeft = 0;
    };
    State state(const QString &login);

    // Keeps the secret once `code` shows that the person's app makes its codes, with new recovery
    // codes, and audits it in the person's name from `peer`; the recovery codes, to be shown once.
    // None, and nothing kept, when the code is not one of the secret's at `unixSeconds`. Refused
    // for a login that has a secret already.
    std::optional<QStringList> enrol(const QString &login, const QByteArray &secret,
                                     const QString &code, qint64 unixSeconds, const QString &peer);

    enum class Verdict { Taken, Wrong, Replayed, NotEnrolled };
    // Whether the code is the login's at `unixSeconds`, of a step later than any taken before;
    // taken, its step is the last taken, so that the same code, or an older one, never passes
    // again, even sent by two browsers at once.
    Verdict checkCode(const QString &login, const QString &code, qint64 unixSeconds);

    // Spends a recovery code of the login, audited; the codes left, or none when it was not one
    // of the login's codes not spent yet.
    std::optional<int> useRecoveryCode(const QString &login, const QString &code,
                                       const QString &peer);

    // Takes the second factor away (a lost phone): its secret and recovery codes, audited in the
    // name of `byWhom`. Whether the login had one.
    bool disableAudited(const QString &login, const QString &byWhom);
    // The same, unaudited, for a login being removed.
    void forget(const QString &login);

    // A recovery code as typed: in capitals, without the hyphens and spaces.
    static QString normalizedRecoveryCode(const QString &typed);

private:
    QString recoveryHash(const QString &login, const QString &code) const;

    CallStore &m_store;
};
