#pragma once

#include "tariff/pricing.h"

#include <memory>
#include <QWidget>
#include <vector>

namespace Ui {
class TariffsWindow;
}
class CallStore;
class QTableWidgetItem;
class RatingPass;
class TFrmImporSenha;

// "Tarifas": the dated prices per class, corrected in place or imported from a spreadsheet,
// pricing a period again after a correction, and the cost reports for a period.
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
    // A cell corrected in place: checked, stored, and said; a bad value is put back as it was.
    void cellEdited(QTableWidgetItem *item);
    void say(const QString &message, bool wrong);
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
    std::vector<Tariff> m_tariffs; // as the table shows them, a row each
};
