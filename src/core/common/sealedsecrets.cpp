/*
 * Seals short secrets into text and opens them again, with the key read from its file on each
 * call; the object holds only the path. A sealed value is the form's prefix, then base64 of nonce,
 * ciphertext and tag in that order, and opening cuts it up by the same fixed sizes. The context
 * goes into the tag but is not stored, so the caller must give the same bytes again. Only sealing
 * may create the key file.
 */
#include "common/sealedsecrets.h"

#include "common/failure.h"
#include "common/privatefiles.h"
#include "common/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <unistd.h>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// Each sealed value starts with the form it is in, so that another can come later.
const QByteArray kForm = "aes256gcm:";

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Cipher cipher()
{
    Cipher made(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!made)
        throw Failure(QStringLiteral("Não foi possível preparar a cifra dos segredos"));
    return made;
}

// OpenSSL takes its lengths as int, while Qt counts in 64 bits.
int length(QByteArrayView bytes)
{
    return int(bytes.size());
}

unsigned char *bytesOf(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

const unsigned char *bytesOf(QByteArrayView bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.data());
}

// Writes the key under a name of its own, then links it to the key's name: a crash or a full
// disk halfway leaves no key cut short, and of two processes making it at once one key wins.
void createKeyFile(const QString &path)
{
    makePrivateFolder(QFileInfo(path).absolutePath());
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    const QByteArray text = key.toBase64() + '\n';
    const QByteArray name = QFile::encodeName(path);
    // The random suffix keeps two processes from writing the same temporary file, and a leftover
    // of a killed one from blocking the next.
    const QByteArray part =
        name + ".novo-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    const auto failed = [&](const QString &what) {
        // Taken before unlink() and the building of the message, which may change errno.
        const int error = errno;
        ::unlink(part.constData());
        throw Failure(QStringLiteral("Não foi possível %1 a chave dos segredos %2: %3")
                          .arg(what, path, systemReason(error)));
    };
    // The mode is given at creation, so there is no moment when others could read the key; O_EXCL
    // refuses a name already there.
    const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        failed(QStringLiteral("criar"));
    // The text is 45 bytes, 44 of base64 for the 32 of the key and a newline, and fewer written
    // counts as failure. The fsync comes before the link, so the final name does not appear before
    // its content is on disk.
    const bool written =
        ::write(fd, text.constData(), std::size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        // A write that takes only a part sets no errno; with none to report, the disk is said to
        // be full.
        errno = writeError == 0 ? ENOSPC : writeError;
        failed(QStringLiteral("gravar"));
    }
    // Unlike rename(), link() does not replace an existing file. EEXIST means another process put
    // its key there first: that one stays, this one is dropped, and key() reads the winner.
    if (::link(part.constData(), name.constData()) != 0 && errno != EEXIST)
        failed(QStringLiteral("criar"));
    ::unlink(part.constData());
    // Syncing the folder makes the new name itself last through a power cut. The key is already in
    // place, so a failure here is not reported.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

SealedSecrets::SealedSecrets(QString keyPath) : m_keyPath(std::move(keyPath)) {}

QByteArray SealedSecrets::key(bool create) const
{
    if (m_keyPath.isEmpty())
        throw Failure(QStringLiteral("Não há arquivo para a chave dos segredos"));
    if (create && !QFileInfo::exists(m_keyPath))
        createKeyFile(m_keyPath);
    // Reached without a file when `create` is false: a new key made here could not open what the
    // lost one sealed.
    if (!QFileInfo::exists(m_keyPath)) {
        throw Failure(QStringLiteral("A chave dos segredos %1 não existe: os segredos guardados "
                                     "com ela não podem ser lidos")
                          .arg(m_keyPath));
    }
    // Refused, as a password file is, when others may read it.
    const QByteArray key = QByteArray::fromBase64(readPasswordFile(m_keyPath));
    // fromBase64() skips characters it does not know instead of failing, so the length is what
    // shows a key cut short.
    if (key.size() != kKeyBytes) {
        throw Failure(
            QStringLiteral("A chave dos segredos %1 está estragada (não tem %2 bytes em base64)")
                .arg(m_keyPath)
                .arg(kKeyBytes));
    }
    return key;
}

// A secret of 20 bytes gives 12 + 20 + 16 = 48 bytes, 64 characters in base64, and 74 with the
// prefix.
QByteArray SealedSecrets::seal(QByteArrayView secret, QByteArrayView context) const
{
    QByteArray keyBytes = key(true);
    // GCM must not see the same nonce twice under one key, so a new one is drawn for each value
    // and kept beside it; it need not be secret.
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    QByteArray sealed(secret.size() + kTagBytes, Qt::Uninitialized);
    const Cipher engine = cipher();
    int written = 0;
    int finished = 0;
    // The order matters: the cipher is chosen first without a key, so that the nonce's length is
    // set before the nonce is given. The context goes in with no output buffer, which
    // authenticates it without encrypting it, and before the secret. The tag exists only after the
    // final step.
    if (EVP_EncryptInit_ex(engine.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(engine.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(engine.get(), nullptr, nullptr, bytesOf(keyBytes), bytesOf(nonce)) !=
            1 ||
        EVP_EncryptUpdate(engine.get(), nullptr, &written, bytesOf(context), length(context)) !=
            1 ||
        EVP_EncryptUpdate(engine.get(), bytesOf(sealed), &written, bytesOf(secret),
                          length(secret)) != 1 ||
        EVP_EncryptFinal_ex(engine.get(), bytesOf(sealed) + written, &finished) != 1 ||
        EVP_CIPHER_CTX_ctrl(engine.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            bytesOf(sealed) + written + finished) != 1)
        throw Failure(QStringLiteral("Não foi possível cifrar o segredo"));
    keyBytes.fill('\0');
    return kForm + (nonce + sealed).toBase64();
}

QByteArray SealedSecrets::open(QByteArrayView sealed, QByteArrayView context) const
{
    const Failure unreadable(
        QStringLiteral("O segredo guardado não abre com a chave %1: a chave não é a que o guardou, "
                       "ou o segredo foi alterado")
            .arg(m_keyPath));
    if (!sealed.startsWith(kForm))
        throw unreadable;
    const QByteArray bytes = QByteArray::fromBase64(sealed.sliced(kForm.size()).toByteArray());
    // Anything shorter cannot hold a nonce and a tag, and the slices below would run out of range.
    // Exactly 28 bytes is an empty secret.
    if (bytes.size() < kNonceBytes + kTagBytes)
        throw unreadable;
    // Read only once the value has the right shape; a missing or damaged key file throws its own
    // message instead of `unreadable`.
    QByteArray keyBytes = key(false);
    const QByteArrayView nonce = QByteArrayView(bytes).first(kNonceBytes);
    // What lies between nonce and tag: of 48 bytes, the 20 that start at byte 12.
    const QByteArrayView cipherText =
        QByteArrayView(bytes).sliced(kNonceBytes, bytes.size() - kNonceBytes - kTagBytes);
    QByteArray tag = bytes.right(kTagBytes);
    QByteArray secret(cipherText.size(), Qt::Uninitialized);
    const Cipher engine = cipher();
    int written = 0;
    int finished = 0;
    // The same steps as in seal(), but the tag is handed over before the final step, which
    // compares it. Until that succeeds the decrypted bytes are unproven, so they are returned only
    // when the whole chain holds.
    const bool opened =
        EVP_DecryptInit_ex(engine.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(engine.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(engine.get(), nullptr, nullptr, bytesOf(keyBytes), bytesOf(nonce)) ==
            1 &&
        EVP_DecryptUpdate(engine.get(), nullptr, &written, bytesOf(context), length(context)) ==
            1 &&
        EVP_DecryptUpdate(engine.get(), bytesOf(secret), &written, bytesOf(cipherText),
                          length(cipherText)) == 1 &&
        EVP_CIPHER_CTX_ctrl(engine.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(tag)) == 1 &&
        EVP_DecryptFinal_ex(engine.get(), bytesOf(secret) + written, &finished) == 1;
    // Before the result is looked at, so the key's bytes are overwritten after a failed opening
    // too.
    keyBytes.fill('\0');
    if (!opened)
        throw unreadable;
    return secret;
}
