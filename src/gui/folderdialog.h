#pragma once

#include "input/folder/foldersettings.h"

#include <QDialog>

class QLineEdit;

// The folder the call-record files are read from and which of its files, for this run; the
// caller applies what comes back.
class FolderDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FolderDialog(const FolderSettings &current, QWidget *parent = nullptr);

    FolderSettings settings() const;

private:
    void accept() override;
    void chooseFolder();

    QLineEdit *m_folder;
    QLineEdit *m_pattern;
};
