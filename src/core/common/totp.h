#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// Time-based one-time codes (RFC 6238) as authenticator apps make them: six digits from
// HMAC-SHA1 of the 30-second step since the epoch, with liboath.
namespace Totp {

constexpr int kDigits = 6;
constexpr int kStepSeconds = 30;
// A code of the step before or after now is taken too: the phone's clock and the server's may
// differ by some seconds, and a code typed at the end of its step arrives in the next.
constexpr int kWindowSteps = 1;
constexpr int kSecretBytes = 20; // the size of SHA-1's output, as RFC 4226 advises

// A new secret from the system's random source.
QByteArray newSecret();
// The secret as authenticator apps take it typed: base32, without padding.
QString base32(const QByteArray &secret);
// The otpauth:// URI a QR code carries: the issuer and the account shown in the app.
QString uri(const QString &issuer, const QString &account, const QByteArray &secret);

// The step a moment falls in.
qint64 stepAt(qint64 unixSeconds);
// The code of a step. Throws Failure.
QString codeAt(const QByteArray &secret, qint64 step);
// The step, within kWindowSteps of the one `unixSeconds` falls in, whose code is `code`; none
// when no step of the window has it, or the code is not six digits. Throws Failure.
std::optional<qint64> stepOf(const QByteArray &secret, const QString &code, qint64 unixSeconds);

} // namespace Totp
