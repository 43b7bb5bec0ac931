#pragma once

#include "layouts/reportrequest.h"

#include <memory>
#include <optional>
#include <QDialog>

namespace Ui {
class TFrnrelGeral;
}
class PrintPreviewWindow;
class TFrmImporSenha;

// "Relatórios Gerais": the operator chooses a report, a code and a period, and previews the
// report. It is created hidden, shown without being modal, and closing it only hides it.
class TFrnrelGeral : public QDialog
{
    Q_OBJECT
public:
    explicit TFrnrelGeral(TFrmImporSenha &reportForm, QWidget *parent = nullptr);
    ~TFrnrelGeral() override;

    // What "Imprimir" would ask for now; nothing while no kind is chosen.
    std::optional<ReportRequest> request() const;

signals:
    void previewOpened(PrintPreviewWindow *window);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RgTipoClick();
    void BitBtn3Click();

    std::unique_ptr<Ui::TFrnrelGeral> m_ui;
    TFrmImporSenha &m_reportForm;
};
