#pragma once

#include <QDataStream>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

// One text drawn on a page: its box, in millimetres from the paper's top-left corner, is filled
// with white and then the text is drawn at its top.
struct PageText
{
    QRectF boxMm;
    QString text;
    QString fontFamily;
    double pointSize = 10;
    bool bold = false;
    bool centred = false;
    // Below 1, the text is drawn condensed to this share of its width, so that all of it shows
    // in its box.
    double stretch = 1;
};

// A generated page, kept as what is drawn on it so that it replays at any device's resolution.
struct ReportPage
{
    std::vector<PageText> texts;

    // Draws the page on a painter whose device is the paper, at the device's resolution.
    void paint(QPainter &painter) const;
};

// A page in a saved report. The first format had no condensed texts.
void writePage(QDataStream &out, const ReportPage &page);
ReportPage readPage(QDataStream &in, bool withStretch);
