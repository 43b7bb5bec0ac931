#pragma once

#include <QtGlobal>

class QAbstractSeries;
class QCategoryAxis;
class QChart;
class QString;

// What a chart's amount axis counts: calls, minutes (written h:mm) or reais (R$ 1.234,56).
enum class Scale { Count, Minutes, Reais };

// An amount written as the rest of the program writes it.
QString scaleText(double value, Scale scale);
// An axis from 0 past the highest value, each mark written as its amount is written elsewhere.
QCategoryAxis *amountAxis(double highest, Scale scale);
// Counts up the left side, from 0 to a round number above the highest.
void addCountAxis(QChart *chart, QAbstractSeries *series, qint64 highest);
