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
};

// A generated page, kept as what is drawn on it so that it replays at any device's resolution.
struct ReportPage
{
    std::vector<PageText> texts;

    // Draws the page on a painter whose device is the paper, at the device's resolution.
    void paint(QPainter &painter) const;
};

QDataStream &operator<<(QDataStream &out, const ReportPage &page);
QDataStream &operator>>(QDataStream &in, ReportPage &page);
