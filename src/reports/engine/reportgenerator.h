#pragma once

#include "engine/reportlayout.h"
#include "engine/reportpage.h"
#include "regional/regionalsettings.h"

#include <QDate>
#include <QFont>
#include <QHash>

class ReportRows;

// Lays a report out, a page at a time: the title with the first row's values, then a detail
// band per row while it fits above the page footer, the footer on every page, no empty page at
// the end. With no rows: the title, one empty detail band and the footer. A summary band follows
// the last row, on a new page when it does not fit.
class ReportGenerator
{
public:
    ReportGenerator(const ReportLayout &layout, ReportRows &rows, const RegionalSettings &regional,
                    QDate today);

    bool atEnd() const { return m_finished; }
    ReportPage nextPage();

    // The first line of text broken after a blank, a hyphen or a CR to fit the width; a word
    // wider than the width keeps the leading characters that fit.
    static QString firstLineThatFits(const QString &text, double widthMm, const QFont &font);
    static double textWidthMm(const QString &text, const QFont &font);

private:
    void printBand(const ReportBand &band, double top, ReportPage &page, bool withRow);
    QString valueOf(const ReportElement &element, bool withRow) const;
    QFont fontOf(const ReportElement &element) const;
    void addToTotals();

    ReportLayout m_layout;
    ReportRows &m_rows;
    RegionalSettings m_regional;
    QDate m_today;
    int m_pageNumber = 0;
    bool m_started = false;
    bool m_haveRow = false;
    bool m_finished = false;
    bool m_summaryPrinted = false;
    qint64 m_rowCount = 0;
    QHash<QString, qint64> m_sums; // seconds, units of money or numbers, by column
};
