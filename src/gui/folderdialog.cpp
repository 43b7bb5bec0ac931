/*
 * Asks for a folder and a file pattern, starting from the settings it is given. Nothing is applied
 * here: the caller runs the dialog and, once it is accepted, takes the answer from settings(),
 * which builds it from the two fields as they stand. OK passes through accept(), which keeps the
 * dialog open while that answer has problems; Cancel closes it without a check.
 */
#include "folderdialog.h"

#include "look.h"
#include "showerror.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FolderDialog::FolderDialog(const FolderSettings &current, QWidget *parent)
    : QDialog(parent), m_folder(new QLineEdit(current.folder, this)),
      m_pattern(new QLineEdit(current.pattern, this))
{
    setWindowTitle(QStringLiteral("Arquivos de bilhetes"));
    setFont(interfaceFont());
    auto *choose = new QPushButton(QStringLiteral("Escolher..."), this);
    connect(choose, &QPushButton::clicked, this, &FolderDialog::chooseFolder);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(choose);
    m_folder->setMinimumWidth(320);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Pasta:"), folderRow);
    form->addRow(QStringLiteral("Arquivos:"), m_pattern);
    auto *note = new QLabel(QStringLiteral("Cada arquivo da pasta que tem esta forma (por exemplo "
                                           "cdr_*, *.csv, Master.csv) é lido do início e depois "
                                           "à medida que cresce, na ordem em que foram criados. "
                                           "Vale até o programa fechar; o arquivo de "
                                           "configuração guarda a pasta permanente."),
                            this);
    note->setWordWrap(true);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FolderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
}

FolderSettings FolderDialog::settings() const
{
    FolderSettings chosen;
    // Blanks around either text are dropped, so " /srv/cdr " gives "/srv/cdr". accept() checks
    // this same trimmed value, not the raw text.
    chosen.folder = m_folder->text().trimmed();
    chosen.pattern = m_pattern->text().trimmed();
    return chosen;
}

void FolderDialog::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Pasta dos arquivos de bilhetes"), m_folder->text());
    // Cancelling the chooser gives an empty string, which must not wipe the folder already typed.
    if (!folder.isEmpty())
        m_folder->setText(folder);
}

void FolderDialog::accept()
{
    // Returning without the base class's accept() leaves the dialog open with the fields as typed,
    // and all the problems are shown at once, one per line.
    if (const QStringList problems = settings().problems(); !problems.isEmpty()) {
        showError(this, problems.join(u'\n'));
        return;
    }
    QDialog::accept();
}
