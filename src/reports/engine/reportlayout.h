#pragma once

#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <vector>

// A banded report's design, in millimetres: a title printed once at the top of the first page, a
// detail band once per row, and a page footer at the foot of every page.
struct ReportElement
{
    enum class Kind {
        Label,
        DataText,
        PageNumber,
        Today,
        RowCount,    // rows printed so far
        DurationSum, // sum of the column named in text, where its values read as durations
        CostSum,     // sum of the column named in text, where its values read as amounts
        NumberSum,   // sum of the column named in text, where its values read as numbers
    };

    QString name;
    Kind kind = Kind::Label;
    QString text; // a label's text, or a data text's column
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double pointSize = 10;
    bool bold = false;
    bool centred = false;
    // Grows to its text; otherwise the text is broken to the width and its first line printed.
    bool autoSize = true;
    // A fixed-width text that must never lose a character (a dialled number): it widens up to
    // this room, and beyond it is drawn condensed. 0: broken as above.
    double wholeWithinMm = 0;
};

struct ReportBand
{
    QString name;
    double height = 0;
    std::vector<ReportElement> elements; // in drawing order
};

struct ReportLayout
{
    QSizeF paperMm{210, 297};
    QMarginsF marginsMm{10, 10, 10, 10};
    QString fontFamily = QStringLiteral("Arial");
    ReportBand title;
    ReportBand detail;
    ReportBand summary; // once after the last row; none when its height is 0
    ReportBand pageFooter;

    double footerTop() const { return paperMm.height() - marginsMm.bottom() - pageFooter.height; }
};
