#pragma once

#include "store/callquery.h"

#include <QList>
#include <QString>
#include <QStringList>

// The pieces the portal's pages are written with. Every outside value goes through html().
namespace PortalHtml {

QString html(const QString &text);

// A whole page: Bootstrap from the system's copy, the navigation when someone is logged in,
// Chart.js and the panel's script only where charts are drawn.
struct Document
{
    QString title;
    QString navigation; // empty before login
    QString body;
    bool charts = false;
};
QString documentText(const Document &document);

// The navigation bar: the pages the person may open, who they are, and a way out.
QString navigation(const QString &currentPath, const QString &who, bool administrator,
                   const QByteArray &csrf);

// The query's filters as a GET form to `action`, filled with the filter's values.
QString filterForm(const QString &action, const CallFilter &filter);

// A table the panel's script also draws as a chart of `kind` (bar, line, doughnut); without
// scripts it is the answer itself. A row's value is kept as a number beside its text.
struct ChartRow
{
    QString label;
    qint64 value = 0;
    QString shown;
};
QString chartTable(const QString &title, const QString &kind, const QString &labelHeading,
                   const QString &valueHeading, const QList<ChartRow> &rows);

// The chart rows of a ranking by cost: the code and name, the cost as money.
QList<ChartRow> costRows(const QList<CallQuery::Ranked> &ranked);

// A plain table; cells are escaped.
QString table(const QStringList &headings, const QList<QStringList> &rows);

QString alert(const QString &text);

} // namespace PortalHtml
