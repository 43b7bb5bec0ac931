#pragma once

#include <QDialog>

// The report selection dialog "Relatórios Gerais". It is created hidden at start and shown by
// the main window's "Relatórios" button.
class TFrnrelGeral : public QDialog
{
    Q_OBJECT
public:
    explicit TFrnrelGeral(QWidget *parent = nullptr);
};
