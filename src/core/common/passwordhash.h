#pragma once

#include <QByteArrayView>
#include <QString>

// Passwords kept as Argon2id hashes in the encoded form ($argon2id$v=19$m=…,t=…,p=…$salt$hash),
// each with a salt of its own; the parameters travel with the hash, so stronger ones can come
// later without invalidating the hashes kept. Throws Failure when hashing fails.
QString hashPassword(QByteArrayView password);
bool passwordMatches(const QString &encoded, QByteArrayView password);
