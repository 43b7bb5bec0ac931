#include "store/callstore.h"

#include "common/failure.h"
#include "common/privatefiles.h"
#include "store/sqlreportrows.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <sys/stat.h>

struct CallStore::Statements
{
    explicit Statements(const QSqlDatabase &db)
        : insertCall(db), insertRejected(db), savePosition(db)
    {
    }
    QSqlQuery insertCall;
    QSqlQuery insertRejected;
    QSqlQuery savePosition;
};

namespace {

const QString kReportFailure = QStringLiteral("Não foi possível consultar as chamadas");

const QString kCallColumns =
    QStringLiteral("Cod, Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", Numero_Disc, "
                   "Cod_Usuario, Tipo_Chamada");

} // namespace

CallStore::CallStore(const StoreConfig &config, const QString &connectionName)
    : m_config(config), m_connectionName(connectionName), m_dialect(!config.isSqlite()),
      m_pricer(config.pricing, {})
{
}

CallStore::~CallStore()
{
    close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString CallStore::columnText(const QString &text, int size)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return text.left(std::min<qsizetype>(nul < 0 ? text.size() : nul, size));
}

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

} // namespace

// A NUL cannot be kept in a text column; the line shows where it was.
QString CallStore::rejectedText(const QString &line)
{
    return QString(line).replace(QChar(u'\0'), QChar(0x2400));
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

bool CallStore::isOpen() const
{
    return m_statements != nullptr;
}

void CallStore::fail(const QString &what, const QString &detail) const
{
    throw Failure(QStringLiteral("%1 (banco de dados Mev, %2): %3").arg(what, location(), detail));
}

void CallStore::open()
{
    if (isOpen())
        return;
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(m_config.driver, m_connectionName);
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
            // A stored call must survive a power cut; WAL lets readers share the file.
            for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
                if (!pragma.exec(QString::fromLatin1(statement)))
                    fail(QStringLiteral("Não foi possível configurar o banco"),
                         pragma.lastError().text());
            }
        }
        ensureSchema();
        auto statements = std::make_unique<Statements>(db);
        const bool prepared =
            statements->insertCall.prepare(
                QStringLiteral("INSERT INTO Tbl_Simples (%1) VALUES (%2) RETURNING Cod")
                    .arg(callColumns(),
                         QStringList(callColumns().count(u',') + 1, QStringLiteral("?"))
                             .join(QStringLiteral(", ")))) &&
            statements->insertRejected.prepare(QStringLiteral(
                "INSERT INTO Rejeitados (Recebido, Linha, Motivo, Estacao) VALUES (?, ?, ?, ?)")) &&
            statements->savePosition.prepare(QStringLiteral(
                "INSERT INTO Posicao_Diario (Estacao, Arquivo, Deslocamento, Ultimo_Registro) "
                "VALUES (?, ?, ?, ?) ON CONFLICT (Estacao) DO UPDATE SET Arquivo = "
                "excluded.Arquivo, Deslocamento = excluded.Deslocamento, Ultimo_Registro = "
                "excluded.Ultimo_Registro"));
        if (!prepared)
            fail(QStringLiteral("Não foi possível preparar a gravação de chamadas"),
                 db.lastError().text());
        m_statements = std::move(statements);
        refreshTariffs();
    } catch (...) {
        db.close();
        throw;
    }
}

bool CallStore::fileReplaced() const
{
    return isOpen() && m_config.isSqlite() && fileIdentity(m_config.database) != m_openedFile;
}

void CallStore::close()
{
    m_statements.reset();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::database(m_connectionName, false).close();
}

void CallStore::fillDurationSeconds()
{
    QSqlQuery calls(database());
    calls.setForwardOnly(true);
    QSqlQuery update(database());
    if (!calls.exec(QStringLiteral("SELECT Cod, \"Duraçao\" FROM Tbl_Simples")) ||
        !update.prepare(QStringLiteral("UPDATE Tbl_Simples SET Segundos = ? WHERE Cod = ?")))
        fail(QStringLiteral("Não foi possível criar as tabelas"), calls.lastError().text());
    while (calls.next()) {
        const auto seconds = durationSeconds(calls.value(1).toString());
        if (!seconds)
            continue;
        update.bindValue(0, *seconds);
        update.bindValue(1, calls.value(0));
        if (!update.exec())
            fail(QStringLiteral("Não foi possível criar as tabelas"), update.lastError().text());
    }
}

int CallStore::schemaVersion()
{
    QSqlDatabase db = database();
    if (!db.tables().contains(QStringLiteral("Versao_Esquema"), Qt::CaseInsensitive))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(Versao) FROM Versao_Esquema")))
        fail(QStringLiteral("Não foi possível ler a versão do banco"), query.lastError().text());
    return query.next() ? query.value(0).toInt() : 0;
}

void CallStore::ensureSchema()
{
    const int version = schemaVersion();
    if (version == kSchemaVersion)
        return;
    if (version > kSchemaVersion) {
        fail(QStringLiteral("O banco foi criado por uma versão mais nova do programa"),
             QStringLiteral("versão %1").arg(version));
    }
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(QStringLiteral("Não foi possível criar as tabelas"), db.lastError().text());
    QSqlQuery query(db);
    // A new store gets the whole schema; an older one the steps from its version on, its rows
    // kept.
    QStringList statements =
        version == 0 ? m_dialect.createSchemaStatements() : m_dialect.migrationStatements(version);
    statements
        << QStringLiteral("CREATE TABLE IF NOT EXISTS Versao_Esquema (Versao INTEGER)")
        << QStringLiteral("DELETE FROM Versao_Esquema")
        << QStringLiteral("INSERT INTO Versao_Esquema (Versao) VALUES (%1)").arg(kSchemaVersion);
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            const QString error = query.lastError().text();
            db.rollback();
            fail(QStringLiteral("Não foi possível criar as tabelas"), error);
        }
    }
    if (version > 0 && version < 6) {
        try {
            fillDurationSeconds();
        } catch (const Failure &) {
            db.rollback();
            throw;
        }
    }
    if (!db.commit()) {
        const QString error = db.lastError().text();
        db.rollback();
        fail(QStringLiteral("Não foi possível criar as tabelas"), error);
    }
}

QString CallStore::callColumns()
{
    return QStringLiteral("Ramal, Tronco, Data_Final, Hora_Final, \"Duraçao\", Numero_Disc, "
                          "Cod_Usuario, Tipo_Chamada, Estacao, Classe, Custo, Segundos");
}

QVariantList CallStore::callValues(const CallRow &call, const QString &station) const
{
    const Rating rating =
        m_pricer.rate(call.numeroDisc, call.duracao, call.dataFinal, call.tipoChamada);
    const std::optional<int> seconds = durationSeconds(call.duracao);
    return {columnText(call.ramal, 7),
            columnText(call.tronco, 5),
            m_dialect.date(call.dataFinal),
            m_dialect.time(call.horaFinal),
            columnText(call.duracao, 8),
            columnText(call.numeroDisc, 20),
            columnText(call.codUsuario, 4),
            columnText(call.tipoChamada, 1),
            columnText(station, 64),
            rating.callClass.isEmpty() ? QVariant() : QVariant(rating.callClass),
            rating.cost ? QVariant(rating.cost->units()) : QVariant(),
            seconds ? QVariant(*seconds) : QVariant()};
}

void CallStore::refreshTariffs()
{
    m_pricer.setTariffs(tariffs());
    m_tariffsRead.start();
}

std::vector<Tariff> CallStore::tariffs()
{
    QSqlQuery query = run(QStringLiteral("SELECT Classe, Preco_Minuto, Minimo_Segundos, "
                                         "Incremento_Segundos, Vigencia FROM Tarifas "
                                         "ORDER BY Classe, Vigencia"),
                          {}, QStringLiteral("Não foi possível ler as tarifas"));
    std::vector<Tariff> found;
    while (query.next()) {
        const auto callClass = classFromCode(query.value(0).toString());
        if (!callClass)
            continue;
        found.push_back(Tariff{*callClass, Money::fromUnits(query.value(1).toLongLong()),
                               query.value(2).toInt(), query.value(3).toInt(),
                               m_dialect.readDate(query.value(4))});
    }
    return found;
}

int CallStore::importTariffs(const std::vector<Tariff> &tariffs)
{
    int added = 0;
    const QString what = QStringLiteral("Não foi possível gravar as tarifas");
    inTransaction(what, [&] {
        for (const Tariff &tariff : tariffs) {
            const QVariantList values = {tariff.perMinute.units(), tariff.minimumSeconds,
                                         tariff.incrementSeconds, classCode(tariff.callClass),
                                         m_dialect.date(tariff.from)};
            const int updated =
                run(QStringLiteral("UPDATE Tarifas SET Preco_Minuto = ?, Minimo_Segundos = ?, "
                                   "Incremento_Segundos = ? WHERE Classe = ? AND Vigencia = ?"),
                    values, what)
                    .numRowsAffected();
            if (updated == 0) {
                run(QStringLiteral("INSERT INTO Tarifas (Preco_Minuto, Minimo_Segundos, "
                                   "Incremento_Segundos, Classe, Vigencia) VALUES (?, ?, ?, ?, ?)"),
                    values, what);
                ++added;
            }
        }
    });
    refreshTariffs();
    return added;
}

void CallStore::removeTariff(CallClass callClass, QDate from)
{
    run(QStringLiteral("DELETE FROM Tarifas WHERE Classe = ? AND Vigencia = ?"),
        {classCode(callClass), m_dialect.date(from)},
        QStringLiteral("Não foi possível excluir a tarifa"));
    refreshTariffs();
}

qint64 CallStore::rateCalls(const RatingBatch &batch)
{
    const QString what = QStringLiteral("Não foi possível calcular o custo das chamadas");
    open();
    if (m_tariffsRead.hasExpired(kTariffsRefreshMs))
        refreshTariffs();
    QString sql = QStringLiteral("SELECT Cod, Numero_Disc, \"Duraçao\", Data_Final, Tipo_Chamada "
                                 "FROM Tbl_Simples WHERE Cod > ?");
    QVariantList values{batch.afterCod};
    if (batch.inicio.isValid()) {
        sql += QStringLiteral(" AND Data_Final BETWEEN ? AND ?");
        values << m_dialect.date(batch.inicio) << m_dialect.date(batch.fim);
    }
    if (batch.onlyUnrated)
        sql += QStringLiteral(" AND Classe IS NULL");
    sql += QStringLiteral(" ORDER BY Cod LIMIT %1").arg(batch.size);
    qint64 last = 0;
    inTransaction(what, [&] {
        QSqlQuery calls = run(sql, values, what);
        QSqlQuery update(database());
        update.prepare(
            QStringLiteral("UPDATE Tbl_Simples SET Classe = ?, Custo = ? WHERE Cod = ?"));
        while (calls.next()) {
            last = calls.value(0).toLongLong();
            const Rating rating =
                m_pricer.rate(calls.value(1).toString(), calls.value(2).toString(),
                              m_dialect.readDate(calls.value(3)), calls.value(4).toString());
            update.bindValue(0,
                             rating.callClass.isEmpty() ? QVariant() : QVariant(rating.callClass));
            update.bindValue(1, rating.cost ? QVariant(rating.cost->units()) : QVariant());
            update.bindValue(2, last);
            if (!update.exec())
                fail(what, update.lastError().text());
        }
    });
    return last;
}

void CallStore::insertCall(const CallRow &call, const QString &station, QList<qint64> &cods)
{
    QSqlQuery &query = m_statements->insertCall;
    const QVariantList values = callValues(call, station);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec() || !query.next())
        throw Failure(query.lastError().text());
    cods.append(query.value(0).toLongLong());
    query.finish();
}

void CallStore::insertRejected(const RejectedLine &rejected, const QString &station)
{
    QSqlQuery &query = m_statements->insertRejected;
    query.bindValue(0, m_dialect.timestamp(rejected.received));
    query.bindValue(1, rejectedText(rejected.line));
    query.bindValue(2, rejected.reason);
    query.bindValue(3, columnText(station, 64));
    if (!query.exec())
        throw Failure(query.lastError().text());
}

QList<qint64> CallStore::storeCaptured(const std::vector<CaptureOutcome> &outcomes,
                                       const JournalPosition &reached, const QString &station)
{
    open();
    if (m_tariffsRead.hasExpired(kTariffsRefreshMs))
        refreshTariffs();
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(QStringLiteral("Não foi possível gravar as chamadas"), db.lastError().text());
    QList<qint64> cods;
    try {
        for (const CaptureOutcome &outcome : outcomes) {
            if (const auto *call = std::get_if<CallRow>(&outcome))
                insertCall(*call, station, cods);
            else
                insertRejected(std::get<RejectedLine>(outcome), station);
        }
        if (!reached.isNull()) {
            QSqlQuery &position = m_statements->savePosition;
            position.bindValue(0, station);
            position.bindValue(1, reached.file);
            position.bindValue(2, reached.offset);
            position.bindValue(3, m_dialect.timestamp(QDateTime::currentDateTime()));
            if (!position.exec())
                throw Failure(position.lastError().text());
        }
        if (!db.commit())
            throw Failure(db.lastError().text());
    } catch (const Failure &error) {
        db.rollback();
        fail(QStringLiteral("Não foi possível gravar as chamadas"), error.message());
    }
    return cods;
}

bool CallStore::holds(const CaptureOutcome &outcome, const QString &station)
{
    if (const auto *call = std::get_if<CallRow>(&outcome)) {
        return run(QStringLiteral("SELECT 1 FROM Tbl_Simples WHERE Ramal = ? AND Tronco = ? AND "
                                  "Data_Final = ? AND Hora_Final = ? AND \"Duraçao\" = ? AND "
                                  "Numero_Disc = ? AND Cod_Usuario = ? AND Tipo_Chamada = ?"),
                   {columnText(call->ramal, 7), columnText(call->tronco, 5),
                    m_dialect.date(call->dataFinal), m_dialect.time(call->horaFinal),
                    columnText(call->duracao, 8), columnText(call->numeroDisc, 20),
                    columnText(call->codUsuario, 4), columnText(call->tipoChamada, 1)},
                   QStringLiteral("Não foi possível procurar a chamada"))
            .next();
    }
    return run(QStringLiteral("SELECT 1 FROM Rejeitados WHERE Linha = ? AND Estacao = ?"),
               {rejectedText(std::get<RejectedLine>(outcome).line), columnText(station, 64)},
               QStringLiteral("Não foi possível procurar a linha rejeitada"))
        .next();
}

void CallStore::inTransaction(const QString &what, const std::function<void()> &work)
{
    open();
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

QSqlQuery CallStore::run(const QString &sql, const QVariantList &values, const QString &what)
{
    open();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(what, query.lastError().text());
    return query;
}

JournalPosition CallStore::journalPosition(const QString &station)
{
    QSqlQuery query =
        run(QStringLiteral("SELECT Arquivo, Deslocamento FROM Posicao_Diario WHERE Estacao = ?"),
            {station}, QStringLiteral("Não foi possível ler a posição do diário"));
    if (!query.next())
        return {};
    return {query.value(0).toString(), query.value(1).toLongLong()};
}

qint64 CallStore::countCalls()
{
    QSqlQuery query = run(QStringLiteral("SELECT Linhas FROM Contagem_Chamadas"), {},
                          QStringLiteral("Não foi possível contar as chamadas"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

QList<CallRow> CallStore::callsAfter(qint64 afterCod, int limit)
{
    return fetchCalls(Direction::Forward, afterCod, 0, limit);
}

QList<CallRow> CallStore::fetchCalls(Direction direction, std::optional<qint64> boundary,
                                     qint64 offset, int limit)
{
    const bool forward = direction == Direction::Forward;
    const QString where = !boundary ? QString()
                          : forward ? QStringLiteral("WHERE Cod > ? ")
                                    : QStringLiteral("WHERE Cod < ? ");
    QVariantList values;
    if (boundary)
        values << *boundary;
    values << limit << offset;
    QSqlQuery query =
        run(QStringLiteral("SELECT %1 FROM Tbl_Simples %2ORDER BY Cod %3 LIMIT ? OFFSET ?")
                .arg(kCallColumns, where, forward ? QStringLiteral("ASC") : QStringLiteral("DESC")),
            values, QStringLiteral("Não foi possível ler as chamadas"));
    QList<CallRow> calls = readCalls(query);
    if (!forward)
        std::reverse(calls.begin(), calls.end());
    return calls;
}

qint64 CallStore::countCallsBefore(qint64 cod)
{
    QSqlQuery query = run(QStringLiteral("SELECT COUNT(*) FROM Tbl_Simples WHERE Cod < ?"), {cod},
                          QStringLiteral("Não foi possível contar as chamadas"));
    return query.next() ? query.value(0).toLongLong() : 0;
}

QList<CallRow> CallStore::readCalls(QSqlQuery &query) const
{
    QList<CallRow> calls;
    while (query.next()) {
        calls.append(CallRow{.cod = query.value(0).toLongLong(),
                             .ramal = query.value(1).toString(),
                             .tronco = query.value(2).toString(),
                             .dataFinal = m_dialect.readDate(query.value(3)),
                             .horaFinal = m_dialect.readTime(query.value(4)),
                             .duracao = query.value(5).toString(),
                             .numeroDisc = query.value(6).toString(),
                             .codUsuario = query.value(7).toString(),
                             .tipoChamada = query.value(8).toString()});
    }
    return calls;
}

void CallStore::deleteCall(qint64 cod)
{
    run(QStringLiteral("DELETE FROM Tbl_Simples WHERE Cod = ?"), {cod},
        QStringLiteral("Não foi possível apagar a chamada"));
}

std::unique_ptr<ReportRows> CallStore::callsByCode(QDate inicio, QDate fim, const QString &senha,
                                                   const RegionalSettings &regional)
{
    // Parameters by position: INICIO, FIM, SENHA.
    return std::make_unique<SqlReportRows>(
        run(QStringLiteral(
                "SELECT Tbl_simples.Ramal, Tbl_simples.Numero_Disc, Tbl_simples.Cod_Usuario, "
                "Usuarios.Nome, Usuarios.Setor, Tbl_simples.\"Duraçao\", Tbl_simples.Data_Final\n"
                "FROM Tbl_Simples Tbl_simples\n"
                "   INNER JOIN Usuarios Usuarios\n"
                "   ON  (Tbl_simples.Cod_Usuario = Usuarios.Usuario)  \n"
                "WHERE Tbl_simples.Data_Final BETWEEN ? AND ?\n"
                "AND Tbl_simples.Cod_Usuario = ?\n"
                "ORDER BY Tbl_simples.Data_Final, Tbl_simples.Hora_Final, Tbl_simples.Cod"),
            {m_dialect.date(inicio), m_dialect.date(fim), senha}, kReportFailure),
        m_dialect, regional, m_config.maskDigits);
}

std::unique_ptr<ReportRows> CallStore::callsByExtension(QDate inicio, QDate fim,
                                                        const QString &ramal,
                                                        const RegionalSettings &regional)
{
    return std::make_unique<SqlReportRows>(
        run(QStringLiteral("SELECT Data_Final, Hora_Final, Numero_Disc, \"Duraçao\", Cod_Usuario, "
                           "Classe, Custo "
                           "FROM Tbl_Simples WHERE Ramal = ? AND Data_Final BETWEEN ? AND ? "
                           "ORDER BY Data_Final, Hora_Final, Cod"),
            {ramal, m_dialect.date(inicio), m_dialect.date(fim)}, kReportFailure),
        m_dialect, regional, m_config.maskDigits);
}

std::unique_ptr<ReportRows> CallStore::callsInPeriod(QDate inicio, QDate fim,
                                                     const RegionalSettings &regional)
{
    return std::make_unique<SqlReportRows>(
        run(QStringLiteral("SELECT Data_Final, Hora_Final, Ramal, Tronco, Numero_Disc, "
                           "\"Duraçao\", Classe, Custo, "
                           "Cod_Usuario, Tipo_Chamada FROM Tbl_Simples "
                           "WHERE Data_Final BETWEEN ? AND ? ORDER BY Data_Final, Hora_Final, Cod"),
            {m_dialect.date(inicio), m_dialect.date(fim)}, kReportFailure),
        m_dialect, regional, m_config.maskDigits);
}

QList<QPair<QString, QDateTime>> CallStore::stationActivity()
{
    QSqlQuery query = run(QStringLiteral("SELECT Estacao, Ultimo_Registro FROM Posicao_Diario "
                                         "WHERE Ultimo_Registro IS NOT NULL "
                                         "ORDER BY Ultimo_Registro, Estacao"),
                          {}, QStringLiteral("Não foi possível ler a atividade das estações"));
    QList<QPair<QString, QDateTime>> stations;
    while (query.next())
        stations.append({query.value(0).toString(), m_dialect.readTimestamp(query.value(1))});
    return stations;
}

QList<RejectedLine> CallStore::rejectedLines()
{
    QSqlQuery query =
        run(QStringLiteral("SELECT Recebido, Linha, Motivo FROM Rejeitados ORDER BY Cod"), {},
            QStringLiteral("Não foi possível ler as linhas rejeitadas"));
    QList<RejectedLine> lines;
    while (query.next()) {
        lines.append({m_dialect.readTimestamp(query.value(0)), query.value(1).toString(),
                      query.value(2).toString()});
    }
    return lines;
}
