#pragma once

#include "store/directory.h"

#include <memory>
#include <QDialog>

namespace Ui {
class EntryDialog;
}

// Asks for a user's or an extension's code, name and department; the caller stores them.
class EntryDialog : public QDialog
{
    Q_OBJECT
public:
    EntryDialog(const QString &title, const QString &codeCaption, int codeSize,
                const DirectoryEntry &current, QWidget *parent = nullptr);
    ~EntryDialog() override;

    DirectoryEntry entry() const;

private:
    std::unique_ptr<Ui::EntryDialog> m_ui;
};
