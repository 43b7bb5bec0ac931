#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// The words of a PDF with their boxes in millimetres, read with pdftotext -bbox.
struct PdfWord
{
    QString text;
    QRectF boxMm;
};
using PdfPage = QList<PdfWord>;

QList<PdfPage> readPdfWords(const QString &file);
// The first word with this text on the page, or a word with an empty text.
PdfWord findWord(const PdfPage &page, const QString &text);
// Of the words with this text, the one whose top-left corner is nearest the point.
PdfWord nearestWord(const PdfPage &page, const QString &text, QPointF topLeftMm);
