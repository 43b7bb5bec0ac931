#pragma once

#include "engine/reportlayout.h"

// Shorthands for laying out report elements, positions and sizes in millimetres.
inline ReportElement reportElement(const char *name, ReportElement::Kind kind, const QString &text,
                                   double left, double top, double width, double height)
{
    ReportElement e;
    e.name = QString::fromLatin1(name);
    e.kind = kind;
    e.text = text;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = height;
    return e;
}

inline ReportElement reportLabel(const char *name, const QString &text, double left, double top,
                                 double width, double height)
{
    return reportElement(name, ReportElement::Kind::Label, text, left, top, width, height);
}

inline ReportElement reportDataText(const char *name, const QString &column, double left,
                                    double top, double width, double height)
{
    return reportElement(name, ReportElement::Kind::DataText, column, left, top, width, height);
}

// The same element with a fixed width: its text is cut to the first line that fits.
inline ReportElement fixedWidth(ReportElement element)
{
    element.autoSize = false;
    return element;
}
