#pragma once

#include "store/callquery.h"

#include <optional>
#include <QList>
#include <QSize>
#include <QString>

class QChart;

// The charts of a calls query, each drawn from one aggregate query of the store.
enum class CallChart {
    CallsPerDay,
    CallsPerHour,
    IncomingOutgoingPerHour,
    TopExtensionsByCalls,
    TopExtensionsByDuration,
    TopExtensionsByCost,
    TopUsersByCalls,
    TopUsersByDuration,
    TopUsersByCost,
    CostPerDepartment,
};

QList<CallChart> allCallCharts();
QString callChartTitle(CallChart chart);
// A name for the chart's PNG file, without the extension: "chamadas-por-dia".
QString callChartFileName(CallChart chart);
// The chart whose file name this is.
std::optional<CallChart> callChartNamed(const QString &fileName);
// The chart for the query's filter; the caller owns it. Throws Failure.
QChart *buildCallChart(CallQuery &query, CallChart chart);
// Draws the chart, which it takes, as a PNG image of that size. Throws Failure.
QByteArray chartPng(QChart *chart, QSize size = {1000, 600});
void writeChartPng(QChart *chart, const QString &path, QSize size = {1000, 600});
