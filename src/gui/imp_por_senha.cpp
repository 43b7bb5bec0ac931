#include "imp_por_senha.h"

#include "printpreview.h"
#include "store/callstore.h"

TFrmImporSenha::TFrmImporSenha(CallStore &store, const RegionalSettings &regional, QObject *parent)
    : QObject(parent), m_store(store), m_regional(regional)
{
    setObjectName(QStringLiteral("FrmImporSenha"));
}

PrintPreviewWindow *TFrmImporSenha::preview(QDate inicio, QDate fim, const QString &senha,
                                            QWidget *parentWindow)
{
    return preview(ReportRequest{ReportRequest::Kind::PorSenha, inicio, fim, senha}, parentWindow);
}

PrintPreviewWindow *TFrmImporSenha::preview(const ReportRequest &request, QWidget *parentWindow)
{
    PreparedReport report = prepareReport(m_store, request, m_regional);
    auto *window =
        new PrintPreviewWindow(report.layout, std::move(report.rows), m_regional, parentWindow);
    window->showMaximized();
    return window;
}
