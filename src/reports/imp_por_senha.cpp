/*
 * Runs the calls-by-code query for a period and shows its rows in a maximized print preview,
 * returning the window to the caller.
 */
#include "reports/imp_por_senha.h"

#include "db/callstore.h"
#include "reports/printpreview.h"
#include "reports/qrepimporsenha.h"
#include "reports/reportrows.h"

TFrmImporSenha::TFrmImporSenha(CallStore &store, const RegionalSettings &regional, QObject *parent)
    : QObject(parent), m_store(store), m_regional(regional)
{
    setObjectName(QStringLiteral("FrmImporSenha"));
}

PrintPreviewWindow *TFrmImporSenha::preview(QDate inicio, QDate fim, const QString &senha,
                                            QWidget *parentWindow)
{
    // The move below empties qimp: the rows go to the window, and nothing here may read them
    // afterwards.
    auto qimp = std::make_unique<SqlReportRows>(m_store.callsByCode(inicio, fim, senha));
    auto *window = new PrintPreviewWindow(qrepImporSenhaLayout(inicio, fim, m_regional),
                                          std::move(qimp), m_regional, parentWindow);
    window->showMaximized();
    return window;
}
