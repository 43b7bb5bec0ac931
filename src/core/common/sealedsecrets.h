#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Secrets the store must keep but whoever reads the store (a backup, a copy of the database, an
// export) must not learn: sealed with AES-256-GCM under a key kept outside the store, in a file
// only its owner may read, as the TLS key and the password files are. Each sealed value is bound
// to what it belongs to (`context`): moved onto another row it does not open. Throws Failure.
class SealedSecrets
{
public:
    explicit SealedSecrets(QString keyPath);

    // Makes the key file, with a new random key, when there is none.
    QByteArray seal(QByteArrayView secret, QByteArrayView context) const;
    // The secret; Failure when the key file is missing, is not the one that sealed it, or the
    // value was changed.
    QByteArray open(QByteArrayView sealed, QByteArrayView context) const;

private:
    QByteArray key(bool create) const;

    QString m_keyPath;
};
