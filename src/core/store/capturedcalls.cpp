#include "store/capturedcalls.h"

#include "call/callcolumns.h"
#include "common/failure.h"
#include "store/callstore.h"
#include "store/storesql.h"
#include "store/summaryupkeep.h"
#include "store/webhookqueue.h"

#include <optional>
#include <QScopeGuard>
#include <QSqlError>

struct CapturedCalls::Statements
{
    explicit Statements(const QSqlDatabase &db)
        : insertCall(db), insertRejected(db), savePosition(db), saveFileProgress(db),
          forgetFileName(db), syncLater(db), syncNow(db), lockLegs(db)
    {
    }
    QSqlQuery insertCall;
    QSqlQuery insertRejected;
    QSqlQuery savePosition;
    QSqlQuery saveFileProgress;
    QSqlQuery forgetFileName;
    QSqlQuery syncLater; // SQLite's
    QSqlQuery syncNow;
    QSqlQuery lockLegs;                              // PostgreSQL's
    std::vector<std::optional<QVariant>> callValues; // bound to insertCall
};

namespace {

constexpr int kCheckpointPages = 4000; // SQLite's own choice is 1000

// A leg with the call's key comes after those of the call already stored, in the same
// transaction or an earlier one; a leg without one is no call's leg. Values: the key three
// times, the station.
const QString kLegPlace = QStringLiteral(
    "CAST(? AS VARCHAR(64)), CASE WHEN CAST(? AS VARCHAR(64)) IS NULL THEN NULL ELSE (SELECT "
    "COALESCE(MAX(p.Perna), 0) + 1 FROM Tbl_Simples p WHERE p.Chave_Chamada = CAST(? AS "
    "VARCHAR(64)) AND p.Estacao = CAST(? AS VARCHAR(64))) END");

// PostgreSQL's advisory lock a station's legs are numbered under, the station's hash its second
// key: two captures of one station at once would each see the other's legs not yet committed.
constexpr int kLegsLock = 0x5065726e; // "Pern"

// Whether a value bound already stands for this one: a null string is NULL, an empty one is not.
bool sameBinding(const std::optional<QVariant> &bound, const QVariant &value)
{
    if (!bound || bound->metaType() != value.metaType())
        return false;
    if (value.userType() == QMetaType::QString) {
        const QString &text = *static_cast<const QString *>(value.constData());
        const QString &boundText = *static_cast<const QString *>(bound->constData());
        return text.isNull() == boundText.isNull() && text == boundText;
    }
    return *bound == value;
}

} // namespace

CapturedCalls::CapturedCalls(CallStore &store) : m_store(store), m_rating(store) {}

CapturedCalls::~CapturedCalls() = default;

QString CapturedCalls::rejectedText(const QString &line)
{
    return QString(line).replace(QChar(u'\0'), QChar(0x2400));
}

CapturedCalls::Statements &CapturedCalls::statements()
{
    m_store.open();
    if (m_statements && m_preparedOn == m_store.openings())
        return *m_statements;
    const QSqlDatabase db = m_store.database();
    auto statements = std::make_unique<Statements>(db);
    const QString columns = insertedCallColumns();
    const bool prepared =
        statements->insertCall.prepare(
            QStringLiteral("INSERT INTO Tbl_Simples (%1, Chave_Chamada, Perna) VALUES (%2, %3)%4")
                .arg(columns, placeholders(columns.count(u',') + 1), kLegPlace,
                     // SQLite tells the new row's Cod without the cost of returning a row.
                     m_store.isPostgres() ? QStringLiteral(" RETURNING Cod") : QString())) &&
        statements->insertRejected.prepare(QStringLiteral(
            "INSERT INTO Rejeitados (Recebido, Linha, Motivo, Estacao) VALUES (?, ?, ?, ?)")) &&
        statements->savePosition.prepare(QStringLiteral(
            "INSERT INTO Posicao_Diario (Estacao, Arquivo, Deslocamento, Ultimo_Registro) "
            "VALUES (?, ?, ?, ?) ON CONFLICT (Estacao) DO UPDATE SET Arquivo = "
            "excluded.Arquivo, Deslocamento = excluded.Deslocamento, Ultimo_Registro = "
            "excluded.Ultimo_Registro")) &&
        statements->saveFileProgress.prepare(
            QStringLiteral("INSERT INTO Arquivos_Lidos (Estacao, Arquivo, Identidade, Posicao, "
                           "Resumo_Final, Lido_Em) "
                           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (Estacao, Arquivo) DO UPDATE SET "
                           "Identidade = excluded.Identidade, Posicao = excluded.Posicao, "
                           "Resumo_Final = excluded.Resumo_Final, Lido_Em = excluded.Lido_Em")) &&
        statements->forgetFileName.prepare(QStringLiteral(
            "DELETE FROM Arquivos_Lidos WHERE Estacao = ? AND Arquivo = ? AND Identidade = ?")) &&
        (m_store.isPostgres()
             ? statements->lockLegs.prepare(
                   QStringLiteral("SELECT pg_advisory_xact_lock(%1, hashtext(?))").arg(kLegsLock))
             : (statements->syncLater.prepare(QStringLiteral("PRAGMA synchronous=NORMAL")) &&
                statements->syncNow.prepare(QStringLiteral("PRAGMA synchronous=FULL"))));
    // A checkpoint copies the pages the commits since the last one changed and waits for the
    // disk twice: capture's commits each change the same index pages again, so fewer, larger
    // checkpoints copy each page fewer times.
    const bool checkpoints =
        m_store.isPostgres() ||
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kCheckpointPages));
    if (!prepared || !checkpoints)
        m_store.fail(QStringLiteral("Não foi possível preparar a gravação de chamadas"),
                     db.lastError().text());
    m_statements = std::move(statements);
    m_preparedOn = m_store.openings();
    return *m_statements;
}

QList<qint64> CapturedCalls::storeCaptured(const std::vector<CaptureOutcome> &outcomes,
                                           const JournalPosition &reached, const QString &station,
                                           const FileProgress *file)
{
    Statements &prepared = statements();
    QSqlDatabase db = m_store.database();
    const SqlDialect &dialect = m_store.dialect();
    // The tariffs are read before the transaction: the write lock is held only for the writes.
    std::vector<QVariantList> calls;
    bool legs = false;
    for (const CaptureOutcome &outcome : outcomes) {
        if (const auto *call = std::get_if<CallRow>(&outcome)) {
            legs = legs || !call->chaveChamada.isEmpty();
            const QVariant key =
                call->chaveChamada.isEmpty() ? QVariant() : QVariant(call->chaveChamada);
            calls.push_back(m_rating.callValues(*call, station)
                            << key << key << key << columnText(station, CallColumn::Estacao));
        }
    }
    // Lines from the journal, or from a file of records, are on disk before they are stored: a
    // power cut that takes the last commits away takes the positions they reach with them, and
    // capture stores them again from the journal or the file. Those commits leave the writing to
    // the disk to the next commit that waits for it or to a checkpoint; a cut line, which exists
    // nowhere else, waits as every other write does.
    const bool inJournal = !m_store.isPostgres() && (!reached.isNull() || file);
    const QString what = QStringLiteral("Não foi possível gravar as chamadas");
    if (inJournal && !prepared.syncLater.exec())
        m_store.fail(what, prepared.syncLater.lastError().text());
    const auto waitForDisk = qScopeGuard([&] {
        // A connection left not waiting is closed: opening it again makes it wait.
        if (inJournal && !prepared.syncNow.exec())
            m_store.close();
    });
    if (!db.transaction())
        m_store.fail(what, db.lastError().text());
    QList<qint64> cods;
    try {
        // Taken before the first leg's place is read, held until the commit.
        if (legs && m_store.isPostgres()) {
            prepared.lockLegs.bindValue(0, columnText(station, CallColumn::Estacao));
            if (!prepared.lockLegs.exec())
                throw Failure(prepared.lockLegs.lastError().text());
            prepared.lockLegs.finish();
        }
        auto call = calls.cbegin();
        for (const CaptureOutcome &outcome : outcomes) {
            if (std::holds_alternative<CallRow>(outcome)) {
                QSqlQuery &query = prepared.insertCall;
                // A statement keeps its values from one run to the next: binding one costs more
                // than the insert's own work on it, and many (the station, what the exchange
                // does not say) are those of the call before.
                auto &bound = prepared.callValues;
                bound.resize(call->size());
                for (int i = 0; i < call->size(); ++i) {
                    if (!sameBinding(bound[i], (*call)[i])) {
                        query.bindValue(i, (*call)[i]);
                        bound[i] = (*call)[i];
                    }
                }
                ++call;
                if (!query.exec())
                    throw Failure(query.lastError().text());
                if (m_store.isPostgres()) {
                    if (!query.next())
                        throw Failure(query.lastError().text());
                    cods.append(query.value(0).toLongLong());
                    query.finish();
                } else {
                    const QVariant cod = query.lastInsertId();
                    if (!cod.isValid())
                        throw Failure(QStringLiteral("o banco não disse o Cod da chamada gravada"));
                    cods.append(cod.toLongLong());
                }
                continue;
            }
            const auto &rejected = std::get<RejectedLine>(outcome);
            QSqlQuery &query = prepared.insertRejected;
            query.bindValue(0, dialect.timestamp(rejected.received));
            query.bindValue(1, rejectedText(rejected.line));
            query.bindValue(2, rejected.reason);
            query.bindValue(3, columnText(station, CallColumn::Estacao));
            if (!query.exec())
                throw Failure(query.lastError().text());
        }
        addInsertedCalls(m_store, cods);
        if (m_queueWebhooks && !cods.isEmpty())
            WebhookQueue(m_store).addCalls(cods, QDateTime::currentDateTime());
        if (!reached.isNull()) {
            QSqlQuery &position = prepared.savePosition;
            position.bindValue(0, station);
            position.bindValue(1, reached.file);
            position.bindValue(2, reached.offset);
            position.bindValue(3, dialect.timestamp(QDateTime::currentDateTime()));
            if (!position.exec())
                throw Failure(position.lastError().text());
        }
        if (file) {
            QSqlQuery &progress = prepared.saveFileProgress;
            progress.bindValue(0, station);
            progress.bindValue(1, file->path);
            progress.bindValue(2, file->identity);
            progress.bindValue(3, file->position);
            progress.bindValue(4, QString::fromLatin1(file->ending.toHex()));
            progress.bindValue(5, dialect.timestamp(QDateTime::currentDateTime()));
            if (!progress.exec())
                throw Failure(progress.lastError().text());
            // A renamed file's progress moves with it: its old name may be taken by a new file.
            if (!file->movedFrom.isEmpty()) {
                QSqlQuery &forget = prepared.forgetFileName;
                forget.bindValue(0, station);
                forget.bindValue(1, file->movedFrom);
                forget.bindValue(2, file->identity);
                if (!forget.exec())
                    throw Failure(forget.lastError().text());
            }
        }
        if (!db.commit())
            throw Failure(db.lastError().text());
    } catch (const Failure &error) {
        db.rollback();
        m_store.fail(what, error.message());
    }
    return cods;
}

bool CapturedCalls::holds(const CaptureOutcome &outcome, const QString &station)
{
    if (const auto *call = std::get_if<CallRow>(&outcome)) {
        // A field the layout leaves out is stored NULL, which equals nothing: it is looked up
        // as empty, as the stored one is read. (Ramal and Cod_Usuario are wrapped too, so that
        // the call is found by its moment: their indexes would read every call of the day of
        // a busy extension, for every line replayed.)
        QVariantList values = recordedValues(*call, m_store.dialect());
        for (QVariant &value : values) {
            if (value.toString().isNull())
                value = QStringLiteral("");
        }
        return runSql(m_store,
                      QStringLiteral("SELECT 1 FROM Tbl_Simples WHERE COALESCE(Ramal, '') = ? "
                                     "AND COALESCE(Tronco, '') = ? AND Data_Final = ? "
                                     "AND Hora_Final = ? AND COALESCE(\"Duraçao\", '') = ? "
                                     "AND COALESCE(Numero_Disc, '') = ? "
                                     "AND COALESCE(Cod_Usuario, '') = ? "
                                     "AND COALESCE(Tipo_Chamada, '') = ?"),
                      values, QStringLiteral("Não foi possível procurar a chamada"))
            .next();
    }
    const QString line = rejectedText(std::get<RejectedLine>(outcome).line);
    const SqlDialect &dialect = m_store.dialect();
    return runSql(m_store,
                  QStringLiteral("SELECT 1 FROM Rejeitados WHERE Estacao = ? AND %1 = %2 AND "
                                 "Linha = ?")
                      .arg(dialect.rejectedLineKey(QStringLiteral("Linha")),
                           dialect.rejectedLineKey(QStringLiteral("?"))),
                  {columnText(station, CallColumn::Estacao), line, line},
                  QStringLiteral("Não foi possível procurar a linha rejeitada"))
        .next();
}

JournalPosition CapturedCalls::journalPosition(const QString &station)
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT Arquivo, Deslocamento FROM Posicao_Diario WHERE Estacao = ?"),
               {station}, QStringLiteral("Não foi possível ler a posição do diário"));
    if (!query.next())
        return {};
    return {query.value(0).toString(), query.value(1).toLongLong()};
}

QList<FileProgress> CapturedCalls::fileProgress(const QString &station)
{
    QSqlQuery query =
        runSql(m_store,
               QStringLiteral("SELECT Arquivo, Identidade, Posicao, Resumo_Final FROM "
                              "Arquivos_Lidos WHERE Estacao = ?"),
               {station},
               QStringLiteral("Não foi possível ler até onde os arquivos "
                              "de bilhetes foram lidos"));
    QList<FileProgress> files;
    while (query.next()) {
        files.append({query.value(0).toString(),
                      query.value(1).toString(),
                      query.value(2).toLongLong(),
                      QByteArray::fromHex(query.value(3).toString().toLatin1()),
                      {}});
    }
    return files;
}

QList<QPair<QString, QDateTime>> CapturedCalls::stationActivity()
{
    QSqlQuery query = runSql(m_store,
                             QStringLiteral("SELECT Estacao, Ultimo_Registro FROM Posicao_Diario "
                                            "WHERE Ultimo_Registro IS NOT NULL "
                                            "ORDER BY Ultimo_Registro, Estacao"),
                             {}, QStringLiteral("Não foi possível ler a atividade das estações"));
    QList<QPair<QString, QDateTime>> stations;
    while (query.next())
        stations.append(
            {query.value(0).toString(), m_store.dialect().readTimestamp(query.value(1))});
    return stations;
}

QList<RejectedLine> CapturedCalls::rejectedLines()
{
    QSqlQuery query = runSql(
        m_store, QStringLiteral("SELECT Recebido, Linha, Motivo FROM Rejeitados ORDER BY Cod"), {},
        QStringLiteral("Não foi possível ler as linhas rejeitadas"));
    QList<RejectedLine> lines;
    while (query.next()) {
        lines.append({m_store.dialect().readTimestamp(query.value(0)), query.value(1).toString(),
                      query.value(2).toString()});
    }
    return lines;
}
