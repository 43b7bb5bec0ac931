#pragma once

#include "regional/regionalsettings.h"
#include "store/storeconfig.h"

#include <memory>
#include <QWidget>

namespace Ui {
class TFrm_Blt;
}
class CallListModel;
class CaptureSession;
class TFrmImporSenha;
class TFrnrelGeral;
class QueryWindow;
class SessionAlerts;
class StatusPanel;
class TariffsWindow;
class UsersWindow;

// The main window: the port's controls, the call list and the way out.
class TFrm_Blt : public QWidget
{
    Q_OBJECT
public:
    // The port's buttons and caption and the call list follow the session; "Relatórios" opens
    // the report selection dialog over the report form.
    // "Configurações" and "Primeiros passos" edit the settings file at `settingsPath`; the
    // status shows the session's alerts.
    TFrm_Blt(CaptureSession &session, TFrmImporSenha &reportForm, const RegionalSettings &regional,
             const StoreConfig &storeConfig, const QString &settingsPath,
             const SessionAlerts &alerts, QWidget *parent = nullptr);
    ~TFrm_Blt() override;

signals:
    // The window has closed: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectControls();
    void setColumnWidths();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void showUsers();
    void showTariffs();
    void showQuery();
    void showSettings();
    void showFirstSteps();
    void addShortcuts();
    void DBGrid1KeyDown();
    void ComPortAfterOpen();
    void ComPortAfterClose();
    void showStoredCalls(const QList<qint64> &cods);
    void reloadCalls();
    void followOtherStations();
    void refreshLinkToolTip();

    std::unique_ptr<Ui::TFrm_Blt> m_ui;
    RegionalSettings m_regional;
    CaptureSession &m_session;
    CallListModel *m_model;
    TFrnrelGeral *m_reportDialog;
    UsersWindow *m_usersWindow;
    TariffsWindow *m_tariffsWindow;
    QueryWindow *m_queryWindow;
    StatusPanel *m_status;
    QString m_settingsPath;
};
