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

    // The marks at the end of the file, in order, each with whether its row was said to have
    // reached the store. An anchor written before rows were confirmed has no such word: each of
    // its marks is taken as stored, as it always was.
    struct TailMark
    {
        AuditMark mark;
        bool stored = true;
    };
    using Tail = QList<TailMark>;
    Tail tail() const;

    // Writes the mark at the end of the file, readable by its owner only, waits until it is on
    // disk and says it to the system log. Throws Failure.
    void append(const AuditMark &mark);
    // Says that the row of the mark `cod` is in the store now. A kill between the mark and the
    // store's commit leaves a mark without it, which tail() tells from a row taken away later.
    // Not waited for on disk: the next mark's sync takes it along. Never throws: the row is
    // kept already, and a mark left unsaid only makes the check less strict for that row.
    void confirm(qint64 cod) const noexcept;

private:
    QList<QByteArray> linesAt(bool end) const;
    int openForAppend() const;

    QString m_path;
};
