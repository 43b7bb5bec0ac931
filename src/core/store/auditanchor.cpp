#include "store/auditanchor.h"

#include "common/durableappend.h"
#include "common/failure.h"
#include "common/privatefiles.h"
#include "common/systemerror.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// A line is "linha=COD total=COUNT hash=HEX": readable by whoever checks it by hand.
QByteArray lineOf(const AuditMark &mark)
{
    return QStringLiteral("linha=%1 total=%2 hash=%3\n")
        .arg(mark.cod)
        .arg(mark.count)
        .arg(mark.hash)
        .toLatin1();
}

// "gravada linha=COD": the mark's row reached the store.
QByteArray storedLineOf(qint64 cod)
{
    return QStringLiteral("gravada linha=%1\n").arg(cod).toLatin1();
}

std::optional<qint64> storedCodOf(const QByteArray &line)
{
    const QByteArray prefix = "gravada linha=";
    if (!line.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 cod = line.mid(prefix.size()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(cod) : std::nullopt;
}

std::optional<AuditMark> markOf(const QByteArray &line)
{
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 3 || !fields[0].startsWith("linha=") || !fields[1].startsWith("total=") ||
        !fields[2].startsWith("hash=") || fields[2].size() != 5 + 64)
        return std::nullopt;
    bool codOk = false;
    bool countOk = false;
    AuditMark mark{fields[0].mid(6).toLongLong(&codOk), fields[1].mid(6).toLongLong(&countOk),
                   QString::fromLatin1(fields[2].mid(5))};
    if (!codOk || !countOk)
        return std::nullopt;
    return mark;
}

// The whole lines of the bytes, a line cut short at the end left out.
QList<QByteArray> wholeLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last '\n': empty, or a line never finished
    return lines;
}

} // namespace

AuditAnchor::AuditAnchor(QString path) : m_path(std::move(path)) {}

std::optional<AuditMark> AuditAnchor::first() const
{
    for (const QByteArray &line : linesAt(false)) {
        if (const auto mark = markOf(line))
            return mark;
    }
    return std::nullopt;
}

std::optional<AuditMark> AuditAnchor::last() const
{
    const QList<QByteArray> lines = linesAt(true);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (const auto mark = markOf(*line))
            return mark;
    }
    return std::nullopt;
}

AuditAnchor::Tail AuditAnchor::tail() const
{
    Tail tail;
    bool anyConfirmed = false;
    for (const QByteArray &line : linesAt(true)) {
        if (const auto mark = markOf(line)) {
            tail.append({*mark, false});
        } else if (const auto cod = storedCodOf(line)) {
            anyConfirmed = true;
            // A row whose mark was cut short may come back under the same number: the word is
            // the latest such mark's. Two writers may confirm in another order than they marked.
            for (auto at = tail.rbegin(); at != tail.rend(); ++at) {
                if (at->mark.cod == *cod && !at->stored) {
                    at->stored = true;
                    break;
                }
            }
        }
    }
    if (!anyConfirmed) {
        for (TailMark &at : tail)
            at.stored = true;
    }
    return tail;
}

// The whole lines of the file's first or last 4 KiB, none without a file: lines are about a
// hundred bytes, so that holds the first or the last few.
QList<QByteArray> AuditAnchor::linesAt(bool end) const
{
    QFile file(m_path);
    if (!enabled() || !file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure(QStringLiteral("Não foi possível ler a âncora da auditoria %1: %2")
                          .arg(m_path, systemReason(file.errorString())));
    }
    constexpr qint64 kPiece = 4096;
    if (end)
        file.seek(std::max<qint64>(0, file.size() - kPiece));
    return wholeLines(file.read(kPiece));
}

int AuditAnchor::openForAppend() const
{
    return ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0600);
}

void AuditAnchor::confirm(qint64 cod) const noexcept
{
    if (!enabled())
        return;
    const int fd = openForAppend();
    if (fd < 0)
        return;
    const QByteArray line = storedLineOf(cod);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    // A piece cut short by a full disk would be glued to the next mark; it is taken back unless
    // another writer has appended since.
    struct stat now = {};
    if (written > 0 && written < line.size() && end >= 0 && ::fstat(fd, &now) == 0 &&
        now.st_size == end + written) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, end);
    }
    ::close(fd);
}

void AuditAnchor::append(const AuditMark &mark)
{
    if (!enabled())
        return;
    makePrivateFolder(QFileInfo(m_path).path());
    const int fd = openForAppend();
    if (fd < 0) {
        throw Failure(QStringLiteral("Não foi possível abrir a âncora da auditoria %1: %2")
                          .arg(m_path, systemReason(errno)));
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    bool cutBack = true;
    const int failure = end < 0 ? errno : appendDurably(fd, end, lineOf(mark), cutBack);
    ::close(fd);
    if (failure != 0) {
        throw Failure(
            QStringLiteral("Não foi possível gravar a âncora da auditoria %1: %2%3")
                .arg(m_path, systemReason(failure),
                     cutBack ? QString() : QStringLiteral(" (a última linha ficou pela metade)")));
    }
    // A second copy out of the store owner's reach: the system log, which keeps no secrets here.
    syslog(LOG_AUTHPRIV | LOG_NOTICE, "auditoria: linha=%lld total=%lld hash=%s",
           static_cast<long long>(mark.cod), static_cast<long long>(mark.count),
           mark.hash.toLatin1().constData());
}
