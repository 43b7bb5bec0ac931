#pragma once

#include "layouts/reportrequest.h"
#include "regional/regionalsettings.h"

#include <QDate>
#include <QObject>

class CallStore;
class PrintPreviewWindow;
class QWidget;

// The calls-by-code report's form: it holds the report query qimp and the report QrepImporSenha,
// and is never shown itself.
class TFrmImporSenha : public QObject
{
    Q_OBJECT
public:
    TFrmImporSenha(CallStore &store, const RegionalSettings &regional, QObject *parent = nullptr);

    // Runs the query for the period and code and opens its preview, not modal. Throws Failure
    // when the query cannot run; then no preview opens. The form also serves the two other
    // kinds of report.
    PrintPreviewWindow *preview(QDate inicio, QDate fim, const QString &senha,
                                QWidget *parentWindow);
    PrintPreviewWindow *preview(const ReportRequest &request, QWidget *parentWindow);

private:
    CallStore &m_store;
    RegionalSettings m_regional;
};
