/*
 * Runs one page for either users or extensions, depending on the kind given to the constructor.
 * Adding, changing, removing and importing go through m_directory and then reload the table, which
 * is filtered by the search box. An entry is followed by its code in column 0 and not by its row
 * number, because rows can move between reloads. The constructor leaves the table empty until
 * reload is called or the search text changes.
 */
#include "directorypage.h"

#include "entrydialog.h"
#include "files/directoryfile.h"
#include "recordlist.h"
#include "showerror.h"
#include "ui_directorypage.h"

#include <QFileDialog>
#include <QMessageBox>

DirectoryPage::DirectoryPage(CallStore &store, Directory::Kind kind, QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::DirectoryPage>()), m_directory(store, kind)
{
    // The widgets exist only after setupUi, so the headings and connections have to follow it.
    m_ui->setupUi(this);
    m_ui->table->setHorizontalHeaderLabels(m_directory.columns());
    connectControls();
}

DirectoryPage::~DirectoryPage() = default;

void DirectoryPage::connectControls()
{
    connect(m_ui->search, &QLineEdit::textChanged, this, &DirectoryPage::reload);
    connect(m_ui->add, &QPushButton::clicked, this, &DirectoryPage::addEntry);
    connect(m_ui->change, &QPushButton::clicked, this, &DirectoryPage::changeEntry);
    connect(m_ui->table, &QTableWidget::cellDoubleClicked, this, &DirectoryPage::changeEntry);
    connect(m_ui->remove, &QPushButton::clicked, this, &DirectoryPage::removeEntry);
    connect(m_ui->importFile, &QPushButton::clicked, this, &DirectoryPage::importFile);
    connect(m_ui->exportFile, &QPushButton::clicked, this, &DirectoryPage::exportFile);
}

QString DirectoryPage::title() const
{
    return m_directory.kind() == Directory::Kind::Users ? QStringLiteral("usuário")
                                                        : QStringLiteral("ramal");
}

void DirectoryPage::reload()
{
    // Taken before the rows are replaced and looked up again by code afterwards: an entry that
    // moves from row 4 to row 5 stays selected, and one that the search now hides is not found.
    const QString selected = selectedCode();
    guarded(this, [&] {
        const QList<DirectoryEntry> entries = m_directory.entries(m_ui->search->text().trimmed());
        m_ui->table->setRowCount(int(entries.size()));
        for (int row = 0; row < entries.size(); ++row) {
            const DirectoryEntry &entry = entries[row];
            // changeEntry and selectedCode read the cells back by position, so this order has to
            // stay code, nome, setor.
            const QString texts[] = {entry.code, entry.nome, entry.setor};
            for (int column = 0; column < 3; ++column)
                m_ui->table->setItem(row, column, new QTableWidgetItem(texts[column]));
        }
    });
    select(selected);
}

QString DirectoryPage::selectedCode() const
{
    const int row = m_ui->table->currentRow();
    return row >= 0 && m_ui->table->item(row, 0) ? m_ui->table->item(row, 0)->text() : QString();
}

void DirectoryPage::select(const QString &code)
{
    for (int row = 0; row < m_ui->table->rowCount(); ++row) {
        if (m_ui->table->item(row, 0)->text() == code) {
            m_ui->table->selectRow(row);
            return;
        }
    }
}

void DirectoryPage::addEntry()
{
    EntryDialog dialog(QStringLiteral("Incluir %1").arg(title()), m_directory.columns().first(),
                       m_directory.codeSize(), {}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    guarded(this, [&] {
        m_directory.add(dialog.entry());
        reload();
        // The table still obeys the search box, so a new entry that does not match it is stored
        // but not selected.
        select(dialog.entry().code);
    });
}

void DirectoryPage::changeEntry()
{
    const QString code = selectedCode();
    if (code.isEmpty())
        return;
    // A non-empty code means there is a current row, so its number needs no check here.
    const int row = m_ui->table->currentRow();
    const DirectoryEntry current{code, m_ui->table->item(row, 1)->text(),
                                 m_ui->table->item(row, 2)->text()};
    EntryDialog dialog(QStringLiteral("Alterar %1").arg(title()), m_directory.columns().first(),
                       m_directory.codeSize(), current, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    guarded(this, [&] {
        // The old code says which entry to change, as the dialog's entry may carry a new one: 200
        // may come back as 201.
        m_directory.change(code, dialog.entry());
        reload();
        select(dialog.entry().code);
    });
}

void DirectoryPage::removeEntry()
{
    const QString code = selectedCode();
    if (code.isEmpty())
        return;
    if (QMessageBox::question(this, QStringLiteral("Excluir"),
                              QStringLiteral("Excluir o %1 \"%2\"?").arg(title(), code)) !=
        QMessageBox::Yes)
        return;
    guarded(this, [&] {
        m_directory.remove(code);
        reload();
    });
}

void DirectoryPage::importFile()
{
    const QString path = askForSpreadsheet(this, QStringLiteral("Importar planilha"));
    if (path.isEmpty())
        return;
    guarded(this, [&] {
        const Directory::Counts counts = importDirectoryFile(m_directory, path);
        reload();
        QMessageBox::information(this, QStringLiteral("Importar planilha"), counts.text());
    });
}

void DirectoryPage::exportFile()
{
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exportar planilha"), QString(),
        QStringLiteral("UTF-8 (*.csv);;Windows-1252, para planilhas antigas (*.csv)"), &filter);
    if (path.isEmpty())
        return;
    // Both filters share the extension, so only the chosen filter's text tells the encodings
    // apart; if the second one no longer began with Windows, it would export UTF-8.
    const auto encoding = filter.startsWith(QLatin1String("Windows"))
                              ? SpreadsheetEncoding::Windows1252
                              : SpreadsheetEncoding::Utf8WithBom;
    guarded(this, [&] { exportDirectoryFile(m_directory, path, encoding); });
}
