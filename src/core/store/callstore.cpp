#include "store/callstore.h"

#include "common/failure.h"
#include "common/privatefiles.h"
#include "store/storeschema.h"
#include "store/storesql.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <sys/stat.h>

namespace {

// Which file a path names now: its device and inode; nothing when it names none.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

// SQLite explains itself in English, followed by Qt's words for the step that failed; the
// operator reads Portuguese. Details that are not SQLite's (ours, already in Portuguese) and
// rare answers not known here go as they are.
QString sqliteInPortuguese(const QString &detail, int busyTimeoutMs)
{
    const std::pair<const char *, QString> kKnown[] = {
        {"database is locked",
         QStringLiteral("o banco ficou ocupado por outro programa ou outra conexão por mais de %1 "
                        "ms")
             .arg(busyTimeoutMs)},
        {"database table is locked",
         QStringLiteral("uma tabela do banco está ocupada por outra consulta")},
        {"disk I/O error", QStringLiteral("erro de leitura ou gravação no disco")},
        {"database or disk is full", QStringLiteral("o disco está cheio")},
        {"database disk image is malformed",
         QStringLiteral("o arquivo do banco está corrompido; restaure uma cópia")},
        {"file is not a database", QStringLiteral("o arquivo não é um banco SQLite")},
        {"unable to open database file",
         QStringLiteral("não foi possível abrir o arquivo do banco (pasta ou permissões)")},
        {"attempt to write a readonly database",
         QStringLiteral("o banco só pode ser lido: falta permissão de gravação no arquivo ou na "
                        "pasta")},
        {"out of memory", QStringLiteral("falta memória")},
        {"interrupted", QStringLiteral("a operação foi interrompida")},
        {"access permission denied", QStringLiteral("acesso negado ao arquivo do banco")},
    };
    for (const auto &[english, portuguese] : kKnown) {
        if (detail.startsWith(QLatin1String(english)))
            return portuguese;
    }
    return detail;
}

} // namespace

CallStore::CallStore(const StoreConfig &config, const QString &connectionName, Missing missing)
    : m_config(config), m_connectionName(connectionName), m_missing(missing),
      m_dialect(!config.isSqlite())
{
}

CallStore::~CallStore()
{
    // A connection may only be used by the thread that made it; one left behind by a worker
    // thread that has ended is closed by its removal.
    if (m_madeBy == std::this_thread::get_id())
        close();
    m_kept.reset();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString CallStore::location() const
{
    if (m_config.isSqlite())
        return m_config.database;
    return QStringLiteral("%1@%2:%3")
        .arg(m_config.database,
             m_config.host.isEmpty() ? QStringLiteral("localhost") : m_config.host)
        .arg(m_config.port ? m_config.port : 5432);
}

QSqlDatabase CallStore::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void CallStore::fail(const QString &what, const QString &detail) const
{
    throw Failure(QStringLiteral("%1 (banco de dados Mev, %2): %3")
                      .arg(what, location(),
                           m_config.isSqlite() ? sqliteInPortuguese(detail, m_config.busyTimeoutMs)
                                               : detail));
}

void CallStore::open()
{
    if (isOpen())
        return;
    if (m_config.isSqlite() && m_missing == Missing::Refuse &&
        !QFileInfo::exists(m_config.database)) {
        throw Failure(QStringLiteral("O banco de dados %1 não existe: confira [Mev] database "
                                     "nas configurações. Nada foi criado; a captura cria o "
                                     "banco ao começar.")
                          .arg(m_config.database));
    }
    if (!QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::addDatabase(m_config.driver, m_connectionName);
        m_madeBy = std::this_thread::get_id();
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isValid())
        fail(QStringLiteral("Driver de banco de dados indisponível"), m_config.driver);
    db.setDatabaseName(m_config.database);
    if (m_config.isSqlite()) {
        // SQLite gives the -wal and -shm files the permissions of the store's own file.
        try {
            makePrivateFolder(QFileInfo(m_config.database).absolutePath());
            makePrivateFile(m_config.database);
        } catch (const Failure &error) {
            fail(QStringLiteral("Não foi possível criar o banco"), error.message());
        }
        m_openedFile = fileIdentity(m_config.database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_config.busyTimeoutMs));
    } else {
        db.setHostName(m_config.host);
        if (m_config.port)
            db.setPort(m_config.port);
        db.setUserName(m_config.user);
        // A locked table fails the write after a while instead of holding capture forever.
        db.setConnectOptions(
            QStringLiteral("options='-c lock_timeout=%1'").arg(m_config.busyTimeoutMs));
    }
    if (!db.open()) {
        QString detail = db.lastError().text();
        if (!m_config.isSqlite() &&
            detail.contains(QLatin1String("password"), Qt::CaseInsensitive)) {
            detail += QStringLiteral(
                " A senha do PostgreSQL nunca fica no arquivo de configuração: ela é lida do "
                "arquivo de senhas do libpq (~/.pgpass, ou o arquivo indicado em PGPASSFILE) ou "
                "do arquivo de serviço (~/.pg_service.conf, ou PGSERVICEFILE).");
        }
        fail(QStringLiteral("Não foi possível abrir o banco de dados"), detail);
    }

    try {
        if (m_config.isSqlite()) {
            QSqlQuery pragma(db);
            // A stored call must survive a power cut; WAL lets readers share the file. SQLite
            // does not wait for another connection turning a new file to WAL at the same moment:
            // this waits as long as any write would.
            QDeadlineTimer busy(m_config.busyTimeoutMs);
            for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
                while (!pragma.exec(QString::fromLatin1(statement))) {
                    if (pragma.lastError().nativeErrorCode() != QLatin1String("5") ||
                        busy.hasExpired())
                        fail(QStringLiteral("Não foi possível configurar o banco"),
                             pragma.lastError().text());
                    QThread::msleep(10);
                }
            }
        }
        if (!m_config.isSqlite()) {
            // No JIT: the questions' estimated costs, swollen by their correlated subqueries,
            // pass its threshold, and compiling one takes seconds where running it takes
            // milliseconds. A server without the setting has no JIT to turn off.
            QSqlQuery(db).exec(QStringLiteral("SET jit = off"));
            // A period's summaries and calls lie together, in time order: read through their
            // index they cost what reading them in order does. The server's default price of a
            // page read out of order, made for spinning disks, has a month read whole instead;
            // a price the server's administrator set is kept.
            QSqlQuery(db).exec(QStringLiteral(
                "SELECT set_config('random_page_cost', '1.1', false) FROM pg_settings WHERE "
                "name = 'random_page_cost' AND source = 'default'"));
        }
        StoreSchema(*this).ensure();
    } catch (...) {
        db.close();
        throw;
    }
    m_open = true;
    ++m_openings;
}

bool CallStore::fileReplaced() const
{
    return isOpen() && m_config.isSqlite() && fileIdentity(m_config.database) != m_openedFile;
}

void CallStore::close()
{
    m_open = false;
    m_kept.reset();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::database(m_connectionName, false).close();
}

void CallStore::inTransaction(const QString &what, const std::function<void()> &work)
{
    open();
    inTransactionOnConnection(what, work);
}

void CallStore::inTransactionOnConnection(const QString &what, const std::function<void()> &work)
{
    QSqlDatabase db = database();
    if (m_config.isSqlite()) {
        // Reads come before the writes here: taking the write lock first lets SQLite wait for
        // another connection's commit instead of failing the upgrade at once.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(what, begin.lastError().text());
    } else if (!db.transaction()) {
        fail(what, db.lastError().text());
    }
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QString error = db.lastError().text();
        db.rollback();
        fail(what, error);
    }
}

CallStore::KeptStatements &CallStore::keptStatements()
{
    if (!m_kept)
        m_kept = std::make_unique<KeptStatements>();
    return *m_kept;
}
