#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>
#include <thread>
#include <vector>

class QIODevice;

// Exports too large to answer within a request, each written on a thread of its own as a
// gzip-compressed CSV or a workbook in a folder only the program's user may read. A job's state is
// kept beside its file, so that a restart finds the jobs again: one the restart interrupted is
// failed, never left running, and a file is offered only once it was written whole.
class ExportJobs
{
public:
    enum class State { Running, Ready, Failed };
    enum class Kind { CsvGz, Xlsx };
    struct Job
    {
        QString id; // unguessable: it names the download
        QString login;
        State state = State::Running;
        QDateTime started;
        qint64 calls = 0;
        QString problem; // why it failed
        Kind kind = Kind::CsvGz;
    };
    // Writes the export's CSV onto the device and returns how many calls; runs on the job's
    // thread, so it opens its own store connection. Throws Failure.
    using Writer = std::function<qint64(QIODevice &device)>;
    // Writes the whole export at the path, whole or not at all, and returns how many calls;
    // runs on the job's thread. Throws Failure.
    using Saver = std::function<qint64(const QString &path)>;
    using Finished = std::function<void(const Job &job)>;

    // Throws Failure when the folder cannot be made.
    ExportJobs(const QString &folder, int keptDays);
    // Waits for the jobs still running.
    ~ExportJobs();
    ExportJobs(const ExportJobs &) = delete;
    ExportJobs &operator=(const ExportJobs &) = delete;

    // Starts an export for the login; none when that login has one running already.
    std::optional<Job> start(const QString &login, Writer writer, Finished finished = {});
    // The same for an export that writes its own file, a workbook.
    std::optional<Job> startSaving(const QString &login, Kind kind, Saver save,
                                   Finished finished = {});
    // The login's jobs, the newest first.
    QList<Job> jobsOf(const QString &login) const;
    // The written file of the login's job, or empty when it is not that login's or not ready.
    QString fileOf(const QString &login, const QString &id) const;
    // Takes away the jobs started more than the days kept before `now`; returns how many.
    int removeExpired(const QDateTime &now);
    void waitForAll();

    static QString fileName(const QString &id, Kind kind)
    {
        return id + (kind == Kind::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv.gz"));
    }

private:
    void run(Job job, const Saver &save, const Finished &finished);
    void keep(const Job &job);
    void recover();
    QString pathOf(const QString &name) const;

    const QString m_folder;
    const int m_keptDays;
    mutable std::mutex m_lock;
    std::map<QString, Job> m_jobs;
    // A thread that ended is joined at the next start: left unjoined it would keep its stack.
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Worker> m_workers;
};
