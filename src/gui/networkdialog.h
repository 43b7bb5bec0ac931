#pragma once

#include "input/network/networksettings.h"

#include <memory>
#include <QDialog>

namespace Ui {
class NetworkDialog;
}

// The TCP link's role, address and port, for this run; the caller applies what comes back.
class NetworkDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NetworkDialog(const NetworkSettings &current, QWidget *parent = nullptr);
    ~NetworkDialog() override;

    NetworkSettings settings() const;

private:
    void accept() override;
    void showRole();

    std::unique_ptr<Ui::NetworkDialog> m_ui;
    NetworkSettings m_current;
};
