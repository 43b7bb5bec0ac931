#pragma once

#include <QString>

// A count as people read it, with its noun agreeing: "1 chamada", "1.115 chamadas".
QString countedText(qint64 number, QStringView one, QStringView many);
