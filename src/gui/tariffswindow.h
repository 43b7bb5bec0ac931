#pragma once

#include <memory>
#include <QWidget>

namespace Ui {
class TariffsWindow;
}
class CallStore;
class RatingPass;
class TFrmImporSenha;

// "Tarifas": the dated prices per class, their spreadsheet import, pricing a period again after
// a correction, and the cost reports for a period.
class TariffsWindow : public QWidget
{
    Q_OBJECT
public:
    TariffsWindow(CallStore &store, TFrmImporSenha &reportForm, QWidget *parent = nullptr);
    ~TariffsWindow() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectControls();
    void reload();
    void addTariff();
    void removeTariff();
    void importFile();
    void rerate();
    void rerated(const QString &failure);
    void printCosts(bool bySector);

    std::unique_ptr<Ui::TariffsWindow> m_ui;
    CallStore &m_store;
    TFrmImporSenha &m_reportForm;
    RatingPass *m_rating;
};
