#pragma once

#include "input/serial/portsettings.h"

#include <memory>
#include <QDialog>
#include <QStringList>

namespace Ui {
class SetupDialog;
}

// The port's six settings, offered as choices; the caller applies what comes back.
class SetupDialog : public QDialog
{
    Q_OBJECT
public:
    // availablePorts: the system's serial ports; the current port is added when it is a device
    // path the system does not list.
    SetupDialog(const PortSettings &current, QWidget *parent = nullptr);
    SetupDialog(const PortSettings &current, const QStringList &availablePorts,
                QWidget *parent = nullptr);
    ~SetupDialog() override;

    PortSettings settings() const;

    static QStringList systemPorts();

private:
    std::unique_ptr<Ui::SetupDialog> m_ui;
    PortSettings m_current;
};
