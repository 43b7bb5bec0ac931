#pragma once

#include "capture/noticebox.h"
#include "config/regionalsettings.h"

#include <memory>
#include <QWidget>

namespace Ui {
class TFrm_Blt;
}
class CallListModel;
class CaptureSession;
class TFrnrelGeral;

// The main window: the port's controls, the call list and the way out.
class TFrm_Blt : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_Blt(const RegionalSettings &regional, QWidget *parent = nullptr);
    ~TFrm_Blt() override;

    CaptureNotifier &notifier() { return m_notices; }
    // Binds the window to the capture: the port's buttons and caption, and the call list.
    void attach(CaptureSession &session);
    void setReportDialog(TFrnrelGeral *dialog) { m_reportDialog = dialog; }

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
    void DBGrid1KeyDown();
    void ComPortAfterOpen();
    void ComPortAfterClose();
    void showStoredCalls(const QList<qint64> &cods);
    void reloadCalls();
    void followOtherStations();

    std::unique_ptr<Ui::TFrm_Blt> m_ui;
    RegionalSettings m_regional;
    NoticeBox m_notices;
    CaptureSession *m_session = nullptr;
    CallListModel *m_model = nullptr;
    TFrnrelGeral *m_reportDialog = nullptr;
};
