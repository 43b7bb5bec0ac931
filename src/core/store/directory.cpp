#include "store/directory.h"

#include "call/quotedtext.h"
#include "common/failure.h"
#include "store/callstore.h"
#include "store/storesql.h"

#include <QSqlQuery>

Directory::Directory(CallStore &store, Kind kind) : m_store(store), m_kind(kind) {}

QString Directory::table() const
{
    return m_kind == Kind::Users ? QStringLiteral("Usuarios") : QStringLiteral("Ramais");
}

QString Directory::codeColumn() const
{
    return m_kind == Kind::Users ? QStringLiteral("Usuario") : QStringLiteral("Ramal");
}

QStringList Directory::columns() const
{
    return {codeColumn(), QStringLiteral("Nome"), QStringLiteral("Setor")};
}

int Directory::codeSize() const
{
    return m_kind == Kind::Users ? 20 : 7;
}

QString Directory::problemWith(const DirectoryEntry &entry) const
{
    const QString what =
        m_kind == Kind::Users ? QStringLiteral("o código do usuário") : QStringLiteral("o ramal");
    if (entry.code.trimmed().isEmpty())
        return QStringLiteral("falta %1").arg(what);
    if (entry.code.size() > codeSize())
        return QStringLiteral("%1 %2 tem mais de %3 caracteres")
            .arg(what, quotedText(entry.code, 40))
            .arg(codeSize());
    for (const auto &[text, name] : {std::pair{&entry.nome, "o nome"}, {&entry.setor, "o setor"}}) {
        if (text->size() > kTextSize) {
            return QStringLiteral("%1 %2 tem mais de %3 caracteres")
                .arg(QLatin1String(name), quotedText(*text, 40))
                .arg(kTextSize);
        }
    }
    return {};
}

QList<DirectoryEntry> Directory::entries(const QString &search)
{
    QString sql = QStringLiteral("SELECT %1, Nome, Setor FROM %2").arg(codeColumn(), table());
    QVariantList values;
    if (!search.isEmpty()) {
        // Case-insensitive on both engines, with the pattern's own characters taken literally.
        QString pattern = search.toLower();
        pattern.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%"));
        pattern.replace(u'_', QStringLiteral("\\_"));
        pattern = u'%' + pattern + u'%';
        sql += QStringLiteral(" WHERE LOWER(%1) LIKE ? ESCAPE '\\' OR LOWER(Nome) LIKE ? ESCAPE "
                              "'\\' OR LOWER(Setor) LIKE ? ESCAPE '\\'")
                   .arg(codeColumn());
        values = {pattern, pattern, pattern};
    }
    sql += QStringLiteral(" ORDER BY %1").arg(codeColumn());
    QSqlQuery query =
        runSql(m_store, sql, values, QStringLiteral("Não foi possível ler %1").arg(table()));
    QList<DirectoryEntry> found;
    while (query.next())
        found.append(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return found;
}

std::optional<DirectoryEntry> Directory::find(const QString &code)
{
    QSqlQuery query = runSql(
        m_store,
        QStringLiteral("SELECT %1, Nome, Setor FROM %2 WHERE %1 = ?").arg(codeColumn(), table()),
        {code}, QStringLiteral("Não foi possível ler %1").arg(table()));
    if (!query.next())
        return std::nullopt;
    return DirectoryEntry{query.value(0).toString(), query.value(1).toString(),
                          query.value(2).toString()};
}

bool Directory::exists(const QString &code)
{
    return runSql(m_store,
                  QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table(), codeColumn()),
                  {code}, QStringLiteral("Não foi possível ler %1").arg(table()))
        .next();
}

void Directory::insert(const DirectoryEntry &entry)
{
    runSql(m_store,
           QStringLiteral("INSERT INTO %1 (%2, Nome, Setor) VALUES (?, ?, ?)")
               .arg(table(), codeColumn()),
           {entry.code, entry.nome, entry.setor},
           QStringLiteral("Não foi possível gravar em %1").arg(table()));
}

int Directory::update(const QString &code, const DirectoryEntry &entry)
{
    return runSql(m_store,
                  QStringLiteral("UPDATE %1 SET %2 = ?, Nome = ?, Setor = ? WHERE %2 = ?")
                      .arg(table(), codeColumn()),
                  {entry.code, entry.nome, entry.setor, code},
                  QStringLiteral("Não foi possível gravar em %1").arg(table()))
        .numRowsAffected();
}

void Directory::add(const DirectoryEntry &entry)
{
    if (const QString problem = problemWith(entry); !problem.isEmpty())
        throw Failure(QStringLiteral("Não foi possível incluir: %1").arg(problem));
    m_store.inTransaction(QStringLiteral("Não foi possível incluir"), [&] {
        if (exists(entry.code))
            throw Failure(
                QStringLiteral("Não foi possível incluir: já existe \"%1\"").arg(entry.code));
        insert(entry);
    });
}

void Directory::change(const QString &code, const DirectoryEntry &entry)
{
    if (const QString problem = problemWith(entry); !problem.isEmpty())
        throw Failure(QStringLiteral("Não foi possível alterar: %1").arg(problem));
    m_store.inTransaction(QStringLiteral("Não foi possível alterar"), [&] {
        if (entry.code != code && exists(entry.code))
            throw Failure(
                QStringLiteral("Não foi possível alterar: já existe \"%1\"").arg(entry.code));
        if (update(code, entry) == 0)
            throw Failure(
                QStringLiteral("Não foi possível alterar: \"%1\" não existe mais").arg(code));
    });
}

void Directory::remove(const QString &code)
{
    runSql(m_store, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table(), codeColumn()),
           {code}, QStringLiteral("Não foi possível excluir de %1").arg(table()));
}

Directory::Counts
Directory::importAll(const std::function<std::optional<DirectoryEntry>()> &nextEntry)
{
    Counts counts;
    m_store.inTransaction(QStringLiteral("Não foi possível importar para %1").arg(table()), [&] {
        while (const std::optional<DirectoryEntry> entry = nextEntry()) {
            if (update(entry->code, *entry) > 0) {
                ++counts.updated;
            } else {
                insert(*entry);
                ++counts.added;
            }
        }
    });
    return counts;
}

Directory::Counts Directory::importAll(const QList<DirectoryEntry> &entries)
{
    auto next = entries.cbegin();
    return importAll([&]() -> std::optional<DirectoryEntry> {
        if (next == entries.cend())
            return std::nullopt;
        return *next++;
    });
}
