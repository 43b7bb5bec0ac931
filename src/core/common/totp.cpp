/*
 * Makes and checks time-based one-time codes with liboath, and builds the secret's text and URI
 * for an authenticator app. Nothing is kept here between calls but the flag that liboath was set
 * up, which the functions calling it see to first. Time is counted in whole steps: stepAt() gives
 * one, codeAt() takes one, and stepOf() returns the one a code belongs to.
 */
#include "common/totp.h"

#include "common/failure.h"

#include <cstdlib>
#include <liboath/oath.h>
#include <mutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// When the set-up throws, call_once leaves the flag unset, so the next call tries again.
void initialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const int result = oath_init(); result != OATH_OK)
            throw Failure(QStringLiteral("Não foi possível iniciar a liboath: %1")
                              .arg(QString::fromUtf8(oath_strerror(result))));
    });
}

[[noreturn]] void fail(int result)
{
    throw Failure(QStringLiteral("Não foi possível calcular o código TOTP: %1")
                      .arg(QString::fromUtf8(oath_strerror(result))));
}

} // namespace

namespace Totp {

QByteArray newSecret()
{
    QByteArray secret(kSecretBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(secret.begin(), secret.end());
    return secret;
}

QString base32(const QByteArray &secret)
{
    initialised();
    char *encoded = nullptr;
    std::size_t length = 0;
    if (const int result =
            oath_base32_encode(secret.constData(), std::size_t(secret.size()), &encoded, &length);
        result != OATH_OK)
        fail(result);
    QString text = QString::fromLatin1(encoded, qsizetype(length));
    std::free(encoded);
    // 20 bytes are 160 bits, exactly 32 characters with no padding; secrets of other lengths may
    // end in '='.
    while (text.endsWith(u'='))
        text.chop(1);
    return text;
}

QString uri(const QString &issuer, const QString &account, const QByteArray &secret)
{
    QUrlQuery parameters;
    parameters.addQueryItem(QStringLiteral("secret"), base32(secret));
    parameters.addQueryItem(QStringLiteral("issuer"), issuer);
    parameters.addQueryItem(QStringLiteral("algorithm"), QStringLiteral("SHA1"));
    parameters.addQueryItem(QStringLiteral("digits"), QString::number(kDigits));
    parameters.addQueryItem(QStringLiteral("period"), QString::number(kStepSeconds));
    // One arg() call fills the three places at once, so a "%20" from an encoded name is not taken
    // for a place to fill. A colon inside a name becomes "%3A" and cannot pass for the separator.
    return QStringLiteral("otpauth://totp/%1:%2?%3")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(issuer)),
             QString::fromLatin1(QUrl::toPercentEncoding(account)),
             parameters.toString(QUrl::FullyEncoded));
}

// Seconds 30 to 59 are step 1, and 60 begins step 2.
qint64 stepAt(qint64 unixSeconds)
{
    return unixSeconds / kStepSeconds;
}

QString codeAt(const QByteArray &secret, qint64 step)
{
    initialised();
    char code[kDigits + 1] = {};
    // liboath wants a time, so the step goes in as its first second: step 2 as 60.
    if (const int result =
            oath_totp_generate(secret.constData(), std::size_t(secret.size()),
                               time_t(step * kStepSeconds), kStepSeconds, 0, kDigits, code);
        result != OATH_OK)
        fail(result);
    return QString::fromLatin1(code);
}

std::optional<qint64> stepOf(const QByteArray &secret, const QString &code, qint64 unixSeconds)
{
    static const QRegularExpression kCode(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{%1}").arg(kDigits)));
    if (!kCode.match(code).hasMatch())
        return std::nullopt;
    initialised();
    int position = 0;
    uint64_t counter = 0;
    // At second 65, in step 2, codes of steps 1, 2 and 3 are taken. `counter` receives the step
    // itself, `position` only its place in the window.
    const int result = oath_totp_validate3(secret.constData(), std::size_t(secret.size()),
                                           time_t(unixSeconds), kStepSeconds, 0, kWindowSteps,
                                           &position, &counter, code.toLatin1().constData());
    if (result == OATH_INVALID_OTP)
        return std::nullopt;
    // OATH_INVALID_OTP is negative too, so a wrong code must be told apart before this.
    if (result < 0)
        fail(result);
    return qint64(counter);
}

} // namespace Totp
