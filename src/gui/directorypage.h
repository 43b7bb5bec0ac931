#pragma once

#include "store/directory.h"

#include <memory>
#include <QWidget>

namespace Ui {
class DirectoryPage;
}

// The users or the extensions: a list with a search box, and what an operator does with them.
class DirectoryPage : public QWidget
{
    Q_OBJECT
public:
    DirectoryPage(CallStore &store, Directory::Kind kind, QWidget *parent = nullptr);
    ~DirectoryPage() override;

    // Reads the rows again, keeping the selected one.
    void reload();

private:
    void connectControls();
    QString selectedCode() const;
    void select(const QString &code);
    QString title() const;
    void addEntry();
    void changeEntry();
    void removeEntry();
    void importFile();
    void exportFile();

    std::unique_ptr<Ui::DirectoryPage> m_ui;
    Directory m_directory;
};
