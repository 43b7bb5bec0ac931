/*
 * Turns the folder table of CONTRIBUTING.md into a hash from folder to the folders it may include,
 * then scans the .cpp and .h files under src/ and writes one line of text per breach, so a clean
 * run is an empty list. The same scanner is also run over small temporary trees with rules written
 * by hand, which shows that it does report what it should. Nothing is kept between calls: the
 * tree's path and the rules are all the scanner is given.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// The order of the source folders, kept by a test: every #include under src/ must be one the
// table in CONTRIBUTING.md allows, and statements stay inside the store.
class TestLayering : public QObject
{
    Q_OBJECT
private slots:
    void sourcesKeepTheTable();
    void findsAnIncludeTheTableForbids_data();
    void findsAnIncludeTheTableForbids();
};

namespace {

using Rules = QHash<QString, QSet<QString>>;

// A file that can't be opened reads as empty text, just like an empty file, so callers that must
// know the difference have to check what they got.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The rows between the layering markers: folder | may include.
Rules readRules(const QString &contributing)
{
    const QString text = readText(contributing);
    const qsizetype start = text.indexOf(QStringLiteral("<!-- layering -->"));
    const qsizetype end = text.indexOf(QStringLiteral("<!-- /layering -->"));
    Rules rules;
    // indexOf gives -1 for a marker it can't find, so a lost start, a lost end or markers in the
    // wrong order all end here with no rules.
    if (start < 0 || end < start)
        return rules;
    const QStringList rows = text.mid(start, end - start).split(u'\n');
    for (const QString &row : rows) {
        const QStringList cells = row.split(u'|');
        // A row "| core/store | core/common |" splits into four cells, the outer two empty:
        // cells[1] is the folder, cells[2] its list. The dashed line under the heading is known by
        // its hyphen, so a folder with a hyphen in its name can't have a row.
        if (cells.size() < 4 || cells[1].trimmed().isEmpty() || cells[1].contains(u'-') ||
            cells[1].trimmed() == u"folder")
            continue;
        QSet<QString> allowed;
        for (const QString &name : cells[2].split(u',', Qt::SkipEmptyParts))
            allowed.insert(name.trimmed());
        // insert replaces, so a folder listed twice keeps its last row.
        rules.insert(cells[1].trimmed(), allowed);
    }
    return rules;
}

// The folder a file belongs to, as the table names it: core/NAME, or the library.
QString folderOf(const QString &relative)
{
    // core/store/sql.h gives core/store, but reports/engine/page.h gives just reports: outside
    // core, subfolders share one row. A file directly under src/ gives its own file name and needs
    // a row by that name.
    const QStringList parts = relative.split(u'/');
    return parts.first() == u"core" ? parts.first() + u'/' + parts.value(1) : parts.first();
}

// Every include the table does not allow, and every statement seen outside the store.
QStringList layeringFaults(const QString &sources, const Rules &rules)
{
    QStringList faults;
    QSet<QString> coreFolders;
    QSet<QString> reportFolders;
    // Includes are written from below core/ or reports/, as in "capture/session.h", so the folders
    // on disk are what tells which of the two a first part belongs to.
    for (const QString &name :
         QDir(sources + QStringLiteral("/core")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        coreFolders.insert(name);
    for (const QString &name :
         QDir(sources + QStringLiteral("/reports")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        reportFolders.insert(name);
    const QRegularExpression include(QStringLiteral("^#include \"([^\"]+)\""),
                                     QRegularExpression::MultilineOption);
    QDirIterator files(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(sources).relativeFilePath(path);
        const QString from = folderOf(relative);
        const QString text = readText(path);
        // Looks for the bare word, so a forward declaration in a header counts too. It comes
        // before the table check, so that a header in an unlisted folder is still looked at.
        if (from != u"core/store" && path.endsWith(u".h") && text.contains(u"QSqlQuery"))
            faults << relative + QStringLiteral(": QSqlQuery fora de core/store");
        if (!rules.contains(from)) {
            faults << relative + QStringLiteral(": a pasta ") + from +
                          QStringLiteral(" não está na tabela");
            continue;
        }
        for (auto match = include.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            const QString first = target.section(u'/', 0, 0);
            QString to;
            if (!target.contains(u'/'))
                continue; // the folder's own header
            // Core is tried first, so a name found under both counts as core. A first part found
            // in neither is left unchecked.
            if (coreFolders.contains(first))
                to = QStringLiteral("core/") + first;
            else if (reportFolders.contains(first))
                to = QStringLiteral("reports");
            else
                continue;
            // The rules are const, so [] gives a copy, which the reference keeps alive, and can't
            // add a row.
            const QSet<QString> &allowed = rules[from];
            const bool anyCore =
                allowed.contains(QStringLiteral("core/*")) && to.startsWith(u"core/");
            if (to != from && !allowed.contains(to) && !anyCore)
                faults << QStringLiteral("%1: %2 inclui %3 (%4)").arg(relative, from, to, target);
            // A row that allows core/store doesn't open all of it: a header there that includes
            // <QSqlQuery> is for the store's own files. Only the named header is read, not those
            // it includes in turn.
            if (to == u"core/store" && from != to &&
                readText(sources + QStringLiteral("/core/") + target).contains(u"<QSqlQuery>"))
                faults << QStringLiteral("%1: inclui %2, que é só da pasta do banco")
                              .arg(relative, target);
        }
    }
    // The directory iterator promises no order, so sorting keeps the report the same from run to
    // run.
    faults.sort();
    return faults;
}

void write(const QString &path, const QString &text)
{
    // The folders must exist before the file can be opened. A failed QVERIFY below returns from
    // this function alone: the test is marked as failed, but its caller goes on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

void TestLayering::sourcesKeepTheTable()
{
    const Rules rules = readRules(QStringLiteral(BILHETADOR_SOURCE_DIR "/CONTRIBUTING.md"));
    // With a table that could not be read, each file would be reported as outside it; asking for
    // one known row first shows the real cause.
    QVERIFY(rules.contains(QStringLiteral("core/store")));
    const QStringList faults = layeringFaults(QStringLiteral(BILHETADOR_SOURCE_DIR "/src"), rules);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestLayering::findsAnIncludeTheTableForbids_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fault");

    QTest::newRow("a lower folder includes a higher one")
        << "core/common/alarm.h"
        << "#include \"capture/session.h\"\n"
        << "core/common/alarm.h: core/common inclui core/capture (capture/session.h)";
    QTest::newRow("core includes a report")
        << "core/store/query.cpp"
        << "#include \"engine/page.h\"\n"
        << "core/store/query.cpp: core/store inclui reports (engine/page.h)";
    QTest::newRow("a statement outside the store")
        << "core/capture/writer.h"
        << "class QSqlQuery;\n"
        << "core/capture/writer.h: QSqlQuery fora de core/store";
    QTest::newRow("the store's own header included from above")
        << "core/capture/writer.cpp"
        << "#include \"store/sql.h\"\n"
        << "core/capture/writer.cpp: inclui store/sql.h, que é só da pasta do banco";
}

void TestLayering::findsAnIncludeTheTableForbids()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, fault);
    QTemporaryDir sources;
    // These files are in each tree and give no fault themselves. The empty ones are there so that
    // their folders exist and the includes in the rows can be matched to them.
    write(sources.filePath(QStringLiteral("core/store/sql.h")),
          QStringLiteral("#include <QSqlQuery>\n"));
    write(sources.filePath(QStringLiteral("core/capture/session.h")), QString());
    write(sources.filePath(QStringLiteral("reports/engine/page.h")), QString());
    write(sources.filePath(file), text);
    const Rules rules = {{QStringLiteral("core/common"), {}},
                         {QStringLiteral("core/store"), {QStringLiteral("core/common")}},
                         {QStringLiteral("core/capture"),
                          {QStringLiteral("core/common"), QStringLiteral("core/store")}},
                         {QStringLiteral("reports"), {QStringLiteral("core/*")}}};
    QCOMPARE(layeringFaults(sources.path(), rules), QStringList{fault});
}

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
