#pragma once

#include "tariff/pricing.h"

#include <QString>
#include <vector>

// A spreadsheet of tariffs: Classe;Preco_Minuto;Minimo_Segundos;Incremento_Segundos;Vigencia,
// the date as dd/mm/aaaa, the price with a decimal comma or point. Throws Failure naming the
// file, the line and the reason.
std::vector<Tariff> readTariffFile(const QString &path);
