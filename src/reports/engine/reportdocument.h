#pragma once

#include "engine/reportpage.h"

#include <QString>
#include <vector>

class QIODevice;
class QPagedPaintDevice;

// Generated pages, printed, written as PDF, or saved in our own format and loaded back.
using ReportPages = std::vector<ReportPage>;

// Paints every page on a paged device whose origin is the paper's corner. Throws Failure.
void paintPages(const ReportPages &pages, QPagedPaintDevice &device);
void writePdf(const ReportPages &pages, const QString &file);
void writePdf(const ReportPages &pages, QIODevice &device);
void saveReport(const ReportPages &pages, const QString &file);
ReportPages loadReport(const QString &file);
