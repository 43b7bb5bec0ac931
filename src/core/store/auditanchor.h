#pragma once

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>

// Where the audit's chain stood after one row: that row's number and hash, and how many rows the
// table held then.
struct AuditMark
{
    qint64 cod = 0;
    qint64 count = 0;
    QString hash;
};

// The audit's chain head kept outside the store, in a file only ever appended to and in the
// system log: whoever can rewrite the store can take rows off its end, empty it or build a new
// chain, and the chain alone cannot tell; the last mark here can.
class AuditAnchor
{
public:
    // `path` empty: nothing is kept (a store opened for a test or a tool of its own).
    explicit AuditAnchor(QString path);

    bool enabled() const { return !m_path.isEmpty(); }
    const QString &path() const { return m_path; }
    // The first and the last marks written; none while the file is missing or empty. A line cut
    // short by a crash is passed over. Throws Failure.
    std::optional<AuditMark> first() const;
    std::optional<AuditMark> last() const;
    // Writes the mark at the end of the file, readable by its owner only, waits until it is on
    // disk and says it to the system log. Throws Failure.
    void append(const AuditMark &mark);

private:
    QList<QByteArray> linesAt(bool end) const;

    QString m_path;
};
