#pragma once

#include "engine/reportlayout.h"
#include "regional/regionalsettings.h"

#include <QDate>

// The calls-by-code report, QrepImporSenha: A4 portrait, a heading with the user's name, code and
// sector over the column titles, one line per call, the page number and today's date at the foot.
// The period labels show the chosen period.
ReportLayout qrepImporSenhaLayout(QDate inicio, QDate fim, const RegionalSettings &regional);

// Its page footer: "Página" and the page number, "Data" and today's date.
ReportBand qrepImporSenhaFooter();
