/*
 * Fills a form from an entry and hands back what was typed, trimmed of outer spaces; it neither
 * checks nor stores the answers itself.
 */
#include "entrydialog.h"

#include "look.h"
#include "ui_entrydialog.h"

EntryDialog::EntryDialog(const QString &title, const QString &codeCaption, int codeSize,
                         const DirectoryEntry &current, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::EntryDialog>())
{
    m_ui->setupUi(this);
    setFont(interfaceFont());
    setWindowTitle(title);
    m_ui->codeLabel->setText(codeCaption);
    // Set before the text, so a code longer than codeSize is cut as it goes in.
    m_ui->code->setMaxLength(codeSize);
    m_ui->code->setText(current.code);
    m_ui->nome->setText(current.nome);
    m_ui->setor->setText(current.setor);
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

EntryDialog::~EntryDialog() = default;

DirectoryEntry EntryDialog::entry() const
{
    return {m_ui->code->text().trimmed(), m_ui->nome->text().trimmed(),
            m_ui->setor->text().trimmed()};
}
