/*
 * Turns a layout and a run of rows into pages of positioned texts. The caller asks nextPage() for
 * pages until atEnd() is true. Each call prints bands through printBand(), which gets its strings
 * from valueOf() and its widths from textWidthMm() or firstLineThatFits(). One row is held ahead
 * in m_haveRow, so a page knows when it is the last. Printed rows pass through addToTotals(),
 * whose running sums the summary band reads.
 */
#include "engine/reportgenerator.h"

#include "call/duration.h"
#include "store/reportrows.h"
#include "tariff/money.h"

#include <QFontMetricsF>
#include <QLocale>

namespace {

// Widths are measured on an unhinted font at a large size and scaled, so that the layout is the
// same on the screen, the printer and a PDF.
constexpr int kMeasuringPixels = 1000;

bool breaksAfter(QChar c)
{
    return c == u' ' || c == u'-' || c == u'\r';
}

} // namespace

ReportGenerator::ReportGenerator(const ReportLayout &layout, ReportRows &rows,
                                 const RegionalSettings &regional, QDate today)
    : m_layout(layout), m_rows(rows), m_regional(regional), m_today(today)
{
}

double ReportGenerator::textWidthMm(const QString &text, const QFont &font)
{
    // The size is set on a copy: setPixelSize() discards a font's point size, and the last line
    // still needs it from the original.
    QFont measuring = font;
    measuring.setHintingPreference(QFont::PreferNoHinting);
    measuring.setPixelSize(kMeasuringPixels);
    const double em = QFontMetricsF(measuring).horizontalAdvance(text) / kMeasuringPixels;
    // An em is as wide as the point size, and a point is 25.4/72 mm. An advance of 2500 pixels is
    // 2.5 em, which at 10 pt gives 2.5 * 10 * 25.4 / 72 = 8.82 mm. The font must therefore be
    // sized in points.
    return em * font.pointSizeF() * 25.4 / 72.0;
}

QString ReportGenerator::firstLineThatFits(const QString &text, double widthMm, const QFont &font)
{
    const qsizetype cr = text.indexOf(u'\r');
    const QString candidate = cr >= 0 ? text.left(cr) : text;
    // Words end after a blank or a hyphen; add them while the line fits.
    qsizetype fitted = 0;
    qsizetype start = 0;
    while (start < candidate.size()) {
        qsizetype end = start;
        while (end < candidate.size() && !breaksAfter(candidate[end]))
            ++end;
        // Takes the break character along with its word; the minimum covers a last word that has
        // none. "Ana Maria" is tried as "Ana " (4) and then whole (9).
        end = std::min(end + 1, candidate.size());
        // The line is measured again from its start, without its trailing blank, so a blank that
        // would overhang does not push its word out.
        if (textWidthMm(candidate.left(end).trimmed(), font) > widthMm)
            break;
        fitted = end;
        start = end;
    }
    if (fitted == 0) {
        // The first word alone is too wide: its leading characters that fit.
        while (fitted < candidate.size() &&
               textWidthMm(candidate.left(fitted + 1), font) <= widthMm)
            ++fitted;
    }
    QString line = candidate.left(fitted);
    // Blanks at the break go, a hyphen stays.
    while (!line.isEmpty() && line.back() == u' ')
        line.chop(1);
    return line;
}

QFont ReportGenerator::fontOf(const ReportElement &element) const
{
    QFont font(m_layout.fontFamily);
    font.setPointSizeF(element.pointSize);
    font.setBold(element.bold);
    return font;
}

// Without a row a data text is empty. The sums are the totals so far, and a column with none yet
// reads as 0.
QString ReportGenerator::valueOf(const ReportElement &element, bool withRow) const
{
    switch (element.kind) {
    case ReportElement::Kind::Label:
        return element.text;
    case ReportElement::Kind::DataText:
        return withRow ? m_rows.value(element.text) : QString();
    case ReportElement::Kind::PageNumber:
        return QString::number(m_pageNumber);
    case ReportElement::Kind::Today:
        return m_today.toString(m_regional.shortDateFormat);
    case ReportElement::Kind::RowCount:
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(m_rowCount);
    case ReportElement::Kind::CostSum:
        return Money::fromUnits(m_sums.value(element.text)).toMoneyText();
    case ReportElement::Kind::NumberSum:
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(m_sums.value(element.text));
    case ReportElement::Kind::DurationSum:
        return durationText(m_sums.value(element.text));
    }
    return {};
}

// Element positions count from the left margin and from top, the band's own edge on the paper.
void ReportGenerator::printBand(const ReportBand &band, double top, ReportPage &page, bool withRow)
{
    const double left = m_layout.marginsMm.left();
    for (const ReportElement &element : band.elements) {
        const QFont font = fontOf(element);
        QString text = valueOf(element, withRow);
        double x = left + element.left;
        double width = element.width;
        double stretch = 1;
        if (element.autoSize) {
            // A centred text is moved by half the room left: 40 mm of text in a 100 mm element
            // starts 30 mm further right. A text wider than its element overhangs equally on both
            // sides.
            width = textWidthMm(text, font);
            if (element.centred)
                x += (element.width - width) / 2;
        } else if (element.wholeWithinMm > 0) {
            const double needed = textWidthMm(text, font);
            // With width 30 and room 45, a text needing 20 keeps a 30 mm box, one needing 40 gets
            // 40, and one needing 60 gets 45 with a stretch of 0.75.
            width = std::max(element.width, std::min(needed, element.wholeWithinMm));
            if (needed > element.wholeWithinMm)
                stretch = element.wholeWithinMm / needed;
        } else {
            text = firstLineThatFits(text, element.width, font);
        }
        page.texts.push_back(PageText{.boxMm = QRectF(x, top + element.top, width, element.height),
                                      .text = text,
                                      .fontFamily = m_layout.fontFamily,
                                      .pointSize = element.pointSize,
                                      .bold = element.bold,
                                      .centred = element.centred,
                                      .stretch = stretch});
    }
}

ReportPage ReportGenerator::nextPage()
{
    ReportPage page;
    ++m_pageNumber;
    double y = m_layout.marginsMm.top();
    const double footerTop = m_layout.footerTop();
    if (!m_started) {
        m_started = true;
        // The first row is fetched before the title, which may show its values, and is still the
        // current one for the first detail band.
        m_haveRow = m_rows.next();
        printBand(m_layout.title, y, page, m_haveRow);
        y += m_layout.title.height;
        if (!m_haveRow) {
            printBand(m_layout.detail, y, page, false);
            y += m_layout.detail.height;
        }
    }
    // A row that does not fit stays current and opens the next page. With 267 mm free and a 5 mm
    // detail band, a page takes 53 rows.
    while (m_haveRow && footerTop - y >= m_layout.detail.height) {
        printBand(m_layout.detail, y, page, true);
        // Must come before next(), since it reads the values of the row just printed.
        addToTotals();
        y += m_layout.detail.height;
        m_haveRow = m_rows.next();
    }
    const bool hasSummary = m_layout.summary.height > 0;
    // When the summary does not fit, m_summaryPrinted stays false, so the report is not finished
    // and the next call prints it below the top margin.
    if (!m_haveRow && hasSummary && !m_summaryPrinted && footerTop - y >= m_layout.summary.height) {
        printBand(m_layout.summary, y, page, false);
        m_summaryPrinted = true;
    }
    printBand(m_layout.pageFooter, footerTop, page, false);
    m_finished = !m_haveRow && (!hasSummary || m_summaryPrinted);
    return page;
}

// The columns to add up come from the summary band alone: a sum placed in another band shows a
// total just when the summary sums that column too.
void ReportGenerator::addToTotals()
{
    ++m_rowCount;
    for (const ReportElement &element : m_layout.summary.elements) {
        const bool sum = element.kind == ReportElement::Kind::DurationSum ||
                         element.kind == ReportElement::Kind::CostSum ||
                         element.kind == ReportElement::Kind::NumberSum;
        if (!sum)
            continue;
        const QString value = m_rows.value(element.text);
        if (element.kind == ReportElement::Kind::DurationSum) {
            // A duration, not a time of day: a department's month passes 24 hours.
            if (const auto seconds = durationSeconds(value))
                m_sums[element.text] += *seconds;
        } else if (element.kind == ReportElement::Kind::CostSum) {
            if (const auto amount = Money::fromMoneyText(value))
                m_sums[element.text] += amount->units();
        } else if (element.kind == ReportElement::Kind::NumberSum) {
            // Text that is no number converts to 0 and leaves the sum as it was, while its row
            // still counts.
            m_sums[element.text] += value.toLongLong();
        }
    }
}
