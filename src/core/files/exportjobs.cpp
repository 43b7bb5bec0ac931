/*
 * Runs exports in background threads, keeping each job's state in m_jobs and in a JSON file beside
 * its output. startSaving records a job as running and starts its thread; run calls the saver,
 * records the outcome and then calls the finish callback. start takes the same path with a gzip
 * stream around the caller's writer. The constructor rebuilds m_jobs from the folder before any
 * thread exists; from then on m_lock guards m_jobs and m_workers.
 */
#include "files/exportjobs.h"

#include "common/failure.h"
#include "common/gzipwriter.h"
#include "common/outputfile.h"
#include "common/privatefiles.h"
#include "common/systemerror.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString kStateSuffix = QStringLiteral(".json");

// These words are what the state files hold, read in both directions. Change one and jobOf no
// longer understands older files that use it, so recover deletes them along with their output.
const std::pair<ExportJobs::State, QLatin1String> kStateNames[] = {
    {ExportJobs::State::Running, QLatin1String("executando")},
    {ExportJobs::State::Ready, QLatin1String("pronta")},
    {ExportJobs::State::Failed, QLatin1String("falhou")},
};

QString stateName(ExportJobs::State state)
{
    for (const auto &[each, name] : kStateNames) {
        if (each == state)
            return name;
    }
    return {};
}

std::optional<ExportJobs::State> stateNamed(const QString &text)
{
    for (const auto &[each, name] : kStateNames) {
        if (text == name)
            return each;
    }
    return std::nullopt;
}

// Four 32-bit words from the system's generator make 16 bytes, written as 32 lower-case hex
// digits, the form isId looks for.
QString freshId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

bool isId(const QString &text)
{
    static const QRegularExpression kId(QStringLiteral("^[0-9a-f]{32}$"));
    return kId.match(text).hasMatch();
}

// The kind is stored as the file name an empty id gives; jobOf compares against that same call to
// get it back.
QByteArray stateText(const ExportJobs::Job &job)
{
    const QJsonObject object{{QStringLiteral("login"), job.login},
                             {QStringLiteral("estado"), stateName(job.state)},
                             {QStringLiteral("inicio"), job.started.toString(Qt::ISODateWithMs)},
                             {QStringLiteral("chamadas"), job.calls},
                             {QStringLiteral("problema"), job.problem},
                             {QStringLiteral("tipo"), ExportJobs::fileName({}, job.kind)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ExportJobs::Job> jobOf(const QString &id, const QByteArray &text)
{
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    const std::optional<ExportJobs::State> state =
        stateNamed(object.value(QStringLiteral("estado")).toString());
    const QDateTime started =
        QDateTime::fromString(object.value(QStringLiteral("inicio")).toString(), Qt::ISODateWithMs);
    // Text that isn't JSON ends here too: it parses to an empty object, which has neither a state
    // nor a start time. An unknown kind is not refused but read as CsvGz.
    if (!state || !started.isValid())
        return std::nullopt;
    return ExportJobs::Job{id,
                           object.value(QStringLiteral("login")).toString(),
                           *state,
                           started,
                           object.value(QStringLiteral("chamadas")).toInteger(),
                           object.value(QStringLiteral("problema")).toString(),
                           object.value(QStringLiteral("tipo")).toString() ==
                                   ExportJobs::fileName({}, ExportJobs::Kind::Xlsx)
                               ? ExportJobs::Kind::Xlsx
                               : ExportJobs::Kind::CsvGz};
}

} // namespace

ExportJobs::ExportJobs(const QString &folder, int keptDays) : m_folder(folder), m_keptDays(keptDays)
{
    makePrivateFolder(m_folder);
    recover();
}

ExportJobs::~ExportJobs()
{
    // The threads use this object's members, so they must end before it goes.
    waitForAll();
}

QString ExportJobs::pathOf(const QString &name) const
{
    return QDir(m_folder).filePath(name);
}

void ExportJobs::recover()
{
    const QDir folder(m_folder);
    for (const QString &name : folder.entryList({u'*' + kStateSuffix}, QDir::Files)) {
        const QString id = name.chopped(kStateSuffix.size());
        QFile file(folder.filePath(name));
        std::optional<Job> job;
        if (isId(id) && file.open(QIODevice::ReadOnly))
            job = jobOf(id, file.readAll());
        // With no entry in m_jobs, an unreadable state file and its output are deleted by the
        // sweep below.
        if (!job)
            continue;
        // Nothing runs before the folder is read: a job still running was cut short by a stop.
        if (job->state == State::Running) {
            job->state = State::Failed;
            job->problem = QStringLiteral("A exportação foi interrompida: o portal parou antes "
                                          "de terminá-la.");
            keep(*job);
        } else if (job->state == State::Ready && !QFile::exists(pathOf(fileName(id, job->kind)))) {
            job->state = State::Failed;
            job->problem = QStringLiteral("O arquivo da exportação não existe mais.");
            keep(*job);
        }
        m_jobs.emplace(id, *job);
    }
    // What is left is a file an interrupted write left half made, or a failed job's.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        // The id is what precedes the first dot, so a hidden name such as ".x" gives an empty id,
        // which matches no job.
        const QString id = name.section(u'.', 0, 0);
        const auto found = m_jobs.find(id);
        const bool kept = found != m_jobs.end() &&
                          (name == id + kStateSuffix || (name == fileName(id, found->second.kind) &&
                                                         found->second.state == State::Ready));
        if (!kept)
            QFile::remove(folder.filePath(name));
    }
}

// A failed write is logged and not thrown, so the job goes on in memory. The older state stays on
// disk: a job that ended but still reads "executando" there becomes Failed at the next recover.
void ExportJobs::keep(const Job &job)
{
    QSaveFile file(pathOf(job.id + kStateSuffix));
    // Unbuffered: QSaveFile takes no note of a write that fails in its last flush, and would put
    // an empty file in place on a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !writeWhole(file, stateText(job)) || !file.commit())
        qWarning("Exportação %s: estado não gravado: %s", qUtf8Printable(job.id),
                 qUtf8Printable(file.errorString()));
}

std::optional<ExportJobs::Job> ExportJobs::start(const QString &login, Writer writer,
                                                 Finished finished)
{
    return startSaving(
        login, Kind::CsvGz,
        [writer = std::move(writer)](const QString &path) {
            // Written beside its name and put in place whole: a stop or a full disk leaves no
            // half file to be offered.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                throw Failure(QStringLiteral("Não foi possível criar o arquivo da exportação: %1.")
                                  .arg(systemReason(file.errorString())));
            GzipWriter gzip(file);
            const qint64 calls = writer(gzip);
            // finish comes before commit because the stream's last bytes must be in the file
            // before it takes its name. If the writer throws, the QSaveFile is destroyed
            // uncommitted and nothing new appears under that name.
            if (!gzip.finish() || !file.commit())
                throw Failure(QStringLiteral("Não foi possível gravar o arquivo da exportação: %1.")
                                  .arg(systemReason(file.errorString())));
            return calls;
        },
        std::move(finished));
}

std::optional<ExportJobs::Job> ExportJobs::startSaving(const QString &login, Kind kind, Saver save,
                                                       Finished finished)
{
    // One lock covers both the check and the insertion, so two requests by the same login at once
    // can't both start a job.
    const std::lock_guard guard(m_lock);
    for (const auto &[id, job] : m_jobs) {
        if (job.login == login && job.state == State::Running)
            return std::nullopt;
    }
    // Joins just the threads that have set their flag, which happens after run returns. Joining
    // one still at work would deadlock: run needs m_lock, held here.
    std::erase_if(m_workers, [](Worker &worker) {
        if (!*worker.ended)
            return false;
        worker.thread.join();
        return true;
    });
    Job job{freshId(), login, State::Running, QDateTime::currentDateTimeUtc(), 0, {}, kind};
    // Recorded before the thread starts, so that a stop midway leaves a running state for recover
    // to turn into a failure.
    keep(job);
    m_jobs.emplace(job.id, job);
    // Shared by the thread and its Worker, so the flag stays at one address when the vector moves
    // its elements.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(
        {std::thread([this, job, save = std::move(save), finished = std::move(finished), ended] {
             run(job, save, finished);
             *ended = true;
         }),
         ended});
    return job;
}

void ExportJobs::run(Job job, const Saver &save, const Finished &finished)
{
    try {
        // The saver runs without the lock, on a copy of the job, so that listings and other
        // logins' exports don't wait for it.
        job.calls = save(pathOf(fileName(job.id, job.kind)));
        job.state = State::Ready;
    } catch (const Failure &error) {
        job.state = State::Failed;
        job.problem = error.message();
    } catch (const std::exception &error) {
        job.state = State::Failed;
        job.problem = QString::fromLocal8Bit(error.what());
    }
    {
        const std::lock_guard guard(m_lock);
        keep(job);
        // The entry is still there to replace, since removeExpired passes over running jobs.
        m_jobs[job.id] = job;
    }
    // Called with the lock released, so the callback may ask for jobsOf or fileOf, which already
    // show the outcome. It must not throw: an exception leaving the thread ends the program.
    if (finished)
        finished(job);
}

QList<ExportJobs::Job> ExportJobs::jobsOf(const QString &login) const
{
    const std::lock_guard guard(m_lock);
    QList<Job> jobs;
    for (const auto &[id, job] : m_jobs) {
        if (job.login == login)
            jobs << job;
    }
    // Newest first; the map goes by random ids, which say nothing of time.
    std::sort(jobs.begin(), jobs.end(),
              [](const Job &a, const Job &b) { return a.started > b.started; });
    return jobs;
}

QString ExportJobs::fileOf(const QString &login, const QString &id) const
{
    const std::lock_guard guard(m_lock);
    const auto found = m_jobs.find(id);
    // An unknown id, another login's job and one not ready all give the same empty path, so the
    // caller can't tell which it was.
    if (found == m_jobs.end() || found->second.login != login ||
        found->second.state != State::Ready)
        return {};
    return pathOf(fileName(id, found->second.kind));
}

int ExportJobs::removeExpired(const QDateTime &now)
{
    const std::lock_guard guard(m_lock);
    int removed = 0;
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        const Job &job = it->second;
        // Age counts from the start of the job, not its end. With 7 days kept, one started on the
        // 1st at 10:00 goes from the 8th at 10:00 on; a running one stays however old it is.
        if (job.state == State::Running || job.started.addDays(m_keptDays) > now) {
            ++it;
            continue;
        }
        // The files go before the entry, because `job` refers into the map and dies with the
        // erase.
        QFile::remove(pathOf(fileName(job.id, job.kind)));
        QFile::remove(pathOf(job.id + kStateSuffix));
        it = m_jobs.erase(it);
        ++removed;
    }
    return removed;
}

void ExportJobs::waitForAll()
{
    std::vector<Worker> workers;
    {
        // The workers are taken out under the lock but joined after it is released: a thread still
        // at work needs m_lock to record its result, and would otherwise never end.
        const std::lock_guard guard(m_lock);
        workers.swap(m_workers);
    }
    for (Worker &each : workers)
        each.thread.join();
}
