/*
 * Runs pdftotext and turns its output into lists of words, one list per page, which tests search
 * by text or by position. A page without words still gives an empty list, so an index in the
 * result matches the page's place in the PDF. When the program prints nothing, the result has no
 * pages.
 */
#include "pdfwords.h"

#include <limits>
#include <QLineF>
#include <QProcess>
#include <QRegularExpression>

QList<PdfPage> readPdfWords(const QString &file)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    pdftotext.waitForFinished(60'000);
    const QString html = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // A point is 1/72 inch, so a width of 595 points comes out as about 209.9 mm.
    constexpr double kMmPerPoint = 25.4 / 72.0;
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfPage> pages;
    // The first piece is what precedes the first page tag, so it is dropped.
    for (const QString &pageText : html.split(QStringLiteral("<page")).mid(1)) {
        PdfPage page;
        for (auto match = word.globalMatch(pageText); match.hasNext();) {
            const auto m = match.next();
            const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
            const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
            QString text = m.captured(5);
            text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            page.append({text, QRectF(topLeft * kMmPerPoint, bottomRight * kMmPerPoint)});
        }
        pages.append(page);
    }
    return pages;
}

PdfWord findWord(const PdfPage &page, const QString &text)
{
    for (const PdfWord &word : page) {
        if (word.text == text)
            return word;
    }
    return {};
}

PdfWord nearestWord(const PdfPage &page, const QString &text, QPointF topLeftMm)
{
    PdfWord nearest;
    double best = std::numeric_limits<double>::max();
    for (const PdfWord &word : page) {
        const double distance = QLineF(word.boxMm.topLeft(), topLeftMm).length();
        // The strict comparison keeps the earlier word on a tie; without a match the returned text
        // is empty.
        if (word.text == text && distance < best) {
            best = distance;
            nearest = word;
        }
    }
    return nearest;
}
