#pragma once

#include "call/recordend.h"
#include "input/calllink.h"
#include "input/folder/foldersettings.h"
#include "input/folder/folderwatch.h"
#include "input/recordsink.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <vector>

class QFile;

// Call records from the files an exchange or its billing server writes in a folder. Each file is
// read from its start and then as it grows, the files in the order they were made, and only
// whole records are handed on, each time with how far their file has been read: the store keeps
// both together, so a restart goes on where the stored calls end. A file is known by its identity,
// not its name: one renamed goes on where it was; one replaced, cut short or rewritten is read
// again from its start; a last record left unfinished for a minute is handed on as a cut line.
// Pipes, sockets and devices in the folder are passed over without being opened.
class FolderInput : public CallLink
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;
    static constexpr int kUnfinishedWaitMs = 60'000;
    static constexpr qint64 kChunkBytes = 64 * 1024;
    // The bytes before a file's read position that must stay the same while it only grows.
    static constexpr qint64 kEndingBytes = 4096;
    // Between two looks at every file of the folder, at least this many times the last look's
    // time passes (and at most a minute): the kernel tells what changed in the meantime.
    static constexpr int kWholeLookShare = 100;
    static constexpr int kMaxWholeLookMs = 60'000;

    FolderInput(RecordSink &sink, const RecordEnd &recordEnd, const QRegularExpression &title = {},
                QObject *parent = nullptr);
    ~FolderInput() override;

    const FolderSettings &settings() const { return m_settings; }
    // Takes effect at the next open; an open input is closed and opened again. Throws Failure.
    void applySettings(const FolderSettings &settings);
    void setPollInterval(int milliseconds) { m_poll.setInterval(milliseconds); }
    void setUnfinishedWait(int milliseconds) { m_unfinishedWaitMs = milliseconds; }

    bool connected() const override { return m_open; }
    void open() override;
    void close() override;
    // The files keep what has not been read: nothing waits in memory.
    void drain() override {}
    QString origin() const override;
    void accept(CallLinkVisitor &visitor) override { visitor.visit(*this); }

    // Reads what the files have now.
    void poll();

private:
    // A regular file of the folder as it was just found.
    struct Seen
    {
        QString path;
        QString identity;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
    };
    struct FileState
    {
        FileProgress progress; // its path: where the file is now
        qint64 seenSize = -1;
        qint64 seenModified = -1;
        QElapsedTimer unchanged; // since the size last changed
        QByteArray title;
        bool titleSought = false;
    };

    void loadProgress();
    QStringList namesToLook(const FolderWatch::Changes &changes, bool whole) const;
    std::vector<Seen> look(const QStringList &names);
    // False when the sink refused: the rest waits for the next poll.
    bool followMoves(const std::vector<Seen> &seen);
    // The identities of files whose name another file took.
    QStringList takeReplaced(const std::vector<Seen> &seen);
    bool finishDeparted(const QStringList &looked, const std::vector<Seen> &seen, bool whole);
    bool readInOrder(const std::vector<Seen> &seen);
    bool deliver(const FileChunk &chunk);

    // Reading one file (folderfile.cpp). False when the sink refused.
    bool readFile(const Seen &seen, FileState &state);
    bool startsOver(QFile &file, FileState &state, qint64 size);
    QByteArray titleOf(QFile &file, FileState &state) const;
    static QByteArray endingHash(QFile &file, qint64 position);

    RecordSink &m_sink;
    RecordEnd m_recordEnd;
    QRegularExpression m_title;
    FolderSettings m_settings;
    QRegularExpression m_pattern;
    bool m_open = false;
    QTimer m_poll;
    int m_unfinishedWaitMs = kUnfinishedWaitMs;
    FolderWatch m_watch;
    QElapsedTimer m_sinceWholeLook;
    qint64 m_wholeLookEvery = 0;
    bool m_wholeLookDue = true;
    bool m_reload = false;
    QHash<QString, FileState> m_files;    // by identity, gone ones too
    QHash<QString, QString> m_identityAt; // path: the identity of the file there
    QSet<QString> m_waiting;              // paths whose last record is unfinished
    QSet<QString> m_said;                 // paths whose problem has been told
    bool m_folderMissing = false;
};
