#include "common/passwordhash.h"

#include "common/failure.h"

#include <argon2.h>
#include <QRandomGenerator>
#include <vector>

namespace {

// OWASP's Argon2id setting: 19 MiB, two passes, one lane; a login takes a few tens of ms.
constexpr uint32_t kMemoryKiB = 19 * 1024;
constexpr uint32_t kPasses = 2;
constexpr uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

} // namespace

QString hashPassword(QByteArrayView password)
{
    std::array<quint32, kSaltBytes / 4> salt{};
    QRandomGenerator::system()->fillRange(salt.data(), salt.size());
    const std::size_t length =
        argon2_encodedlen(kPasses, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id);
    std::vector<char> encoded(length);
    const int result = argon2id_hash_encoded(kPasses, kMemoryKiB, kLanes, password.data(),
                                             std::size_t(password.size()), salt.data(), kSaltBytes,
                                             kHashBytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK) {
        throw Failure(QStringLiteral("Não foi possível calcular o hash da senha (%1)")
                          .arg(QString::fromLatin1(argon2_error_message(result))));
    }
    return QString::fromLatin1(encoded.data());
}

bool passwordMatches(const QString &encoded, QByteArrayView password)
{
    const QByteArray kept = encoded.toLatin1();
    return kept.startsWith("$argon2id$") &&
           argon2id_verify(kept.constData(), password.data(), std::size_t(password.size())) ==
               ARGON2_OK;
}
