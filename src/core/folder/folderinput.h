#pragma once

#include "call/fileprogress.h"
#include "call/recordend.h"
#include "common/calllink.h"
#include "folder/foldersettings.h"

#include <functional>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

class QFile;
class QFileInfo;

// Call records from the files an exchange or its billing server writes in a folder. Each file is
// read from its start and then as it grows, the files in the order they were made, and only
// whole records are handed on, each time with how far their file has been read: the store keeps
// both together, so a restart goes on where the stored calls end. A file replaced, cut short or
// rewritten is read again from its start; a last record left unfinished for a minute is handed
// on as a cut line.
class FolderInput : public CallLink
{
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;
    static constexpr int kUnfinishedWaitMs = 60'000;
    static constexpr qint64 kChunkBytes = 64 * 1024;
    // The bytes before a file's read position that must stay the same while it only grows.
    static constexpr qint64 kEndingBytes = 4096;

    struct Chunk
    {
        QByteArray title;   // the file's title line, again, when records are read past it
        QByteArray records; // whole records; with `cut`, an unfinished one
        FileProgress progress;
        bool cut = false;
    };
    // Stores a chunk with its file's progress; false when that cannot be done now (the store or
    // the journal is unavailable), and then the same bytes are offered again later.
    using Delivery = std::function<bool(const Chunk &)>;
    // The files' progress as last stored. Throws Failure.
    using ProgressLoader = std::function<QList<FileProgress>()>;

    explicit FolderInput(QObject *parent = nullptr);
    ~FolderInput() override;

    const FolderSettings &settings() const { return m_settings; }
    // Takes effect at the next open; an open input is closed and opened again. Throws Failure.
    void applySettings(const FolderSettings &settings);
    void setRecordEnd(const RecordEnd &recordEnd) { m_recordEnd = recordEnd; }
    // A layout whose files begin with a line naming the fields: that line.
    void setTitle(const QRegularExpression &title) { m_title = title; }
    void setDelivery(Delivery deliver, ProgressLoader load);
    void setPollInterval(int milliseconds) { m_poll.setInterval(milliseconds); }
    void setUnfinishedWait(int milliseconds) { m_unfinishedWaitMs = milliseconds; }

    bool connected() const override { return m_open; }
    void open() override;
    void close() override;
    // The files keep what has not been read: nothing waits in memory.
    void drain() override {}
    QString origin() const override;

    // Reads what the files have now.
    void poll();

signals:
    void received(const QByteArray &bytes);
    void notice(const QString &message);

private:
    struct FileState
    {
        FileProgress progress;
        qint64 seenSize = -1;
        QDateTime seenModified;
        QElapsedTimer unchanged; // since the size last changed
        QByteArray title;
        bool titleSought = false;
    };

    // False when the delivery refused: the rest waits for the next poll.
    bool readFile(const QFileInfo &info);
    bool startsOver(QFile &file, FileState &state, const QString &identity, qint64 size);
    QByteArray titleOf(QFile &file, FileState &state) const;
    static QByteArray endingHash(QFile &file, qint64 position);

    FolderSettings m_settings;
    RecordEnd m_recordEnd;
    QRegularExpression m_title;
    Delivery m_deliver;
    ProgressLoader m_load;
    bool m_open = false;
    QTimer m_poll;
    int m_unfinishedWaitMs = kUnfinishedWaitMs;
    QHash<QString, FileState> m_files;
    QSet<QString> m_unreadable;
    bool m_folderMissing = false;
};
