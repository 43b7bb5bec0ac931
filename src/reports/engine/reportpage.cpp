/*
 * Draws one page's texts on whatever device the painter has, and writes or reads them as a stream.
 * Boxes are kept in millimetres and converted only when painted, so a saved page can go to a
 * screen, printer or PDF. Writing and reading must keep the same field order.
 */
#include "engine/reportpage.h"

#include <QFont>
#include <QPaintDevice>
#include <QPainter>

void ReportPage::paint(QPainter &painter) const
{
    const QPaintDevice *device = painter.device();
    // Units per millimetre: at 1200 dpi, a box 10 mm from the left starts near unit 472.
    const double xScale = device->logicalDpiX() / 25.4;
    const double yScale = device->logicalDpiY() / 25.4;
    painter.save();
    for (const PageText &text : texts) {
        const QRectF box(text.boxMm.left() * xScale, text.boxMm.top() * yScale,
                         text.boxMm.width() * xScale, text.boxMm.height() * yScale);
        // Each box is cleared first, so where boxes overlap the later text covers the earlier; the
        // order of texts matters.
        painter.fillRect(box, Qt::white);
        QFont font(text.fontFamily);
        font.setPointSizeF(text.pointSize);
        font.setBold(text.bold);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const Qt::Alignment alignment =
            Qt::AlignTop | (text.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        // The box was measured for the text; never wrap it on a device that measures wider.
        const int flags = int(alignment) | Qt::TextDontClip | Qt::TextSingleLine;
        if (text.stretch < 1) {
            painter.save();
            painter.translate(box.topLeft());
            painter.scale(text.stretch, 1);
            // The width is divided by the factor that the painter then applies: a 40 mm box at 0.8
            // is laid out as 50 and drawn as 40.
            painter.drawText(QRectF(0, 0, box.width() / text.stretch, box.height()), flags,
                             text.text);
            painter.restore();
        } else {
            painter.drawText(box, flags, text.text);
        }
    }
    painter.restore();
}

void writePage(QDataStream &out, const ReportPage &page)
{
    out << quint32(page.texts.size());
    for (const PageText &text : page.texts) {
        out << text.boxMm << text.text << text.fontFamily << text.pointSize << text.bold
            << text.centred << text.stretch;
    }
}

ReportPage readPage(QDataStream &in, bool withStretch)
{
    ReportPage page;
    quint32 count = 0;
    in >> count;
    // Stops at the first failed read; the caller must check the stream's status before using the
    // page.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        PageText text;
        in >> text.boxMm >> text.text >> text.fontFamily >> text.pointSize >> text.bold >>
            text.centred;
        // Files in the first format hold no such field; reading it there would shift all that
        // follows.
        if (withStretch)
            in >> text.stretch;
        page.texts.push_back(std::move(text));
    }
    return page;
}
