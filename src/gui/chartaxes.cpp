/*
 * Builds the amount axes of charts, with round steps and labels in the program's own formats.
 * amountAxis() takes its step from niceStep() and each label from scaleText(), while
 * addCountAxis() leaves the rounding to Qt.
 */
#include "chartaxes.h"

#include "call/duration.h"
#include "tariff/money.h"

#include <cmath>
#include <QAbstractSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QLocale>
#include <QValueAxis>

namespace {

// A round step that divides 0..highest into at most eight parts: 1, 2 or 5 times a power of
// ten; for minutes, whole minutes, quarters, halves and hours.
double niceStep(double highest, Scale scale)
{
    // A highest of 100 minutes gives 15, as 100 / 10 is over eight parts. Above 4800 the step is a
    // multiple of ten hours: 5000 gives 1200.
    if (scale == Scale::Minutes) {
        for (const double step :
             {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 180.0, 300.0, 600.0})
            if (highest / step <= 8)
                return step;
        return std::ceil(highest / 8 / 600.0) * 600.0;
    }
    const double least = scale == Scale::Reais ? 0.01 : 1.0;
    // For 90 calls, 1, 2, 5 and 10 leave more than eight parts, so the step is 20.
    for (double power = least;; power *= 10) {
        for (const double factor : {1.0, 2.0, 5.0})
            if (highest / (factor * power) <= 8)
                return factor * power;
    }
}

} // namespace

QString scaleText(double value, Scale scale)
{
    switch (scale) {
    case Scale::Minutes:
        return durationText(qRound64(value * 60), DurationPrecision::Minutes);
    case Scale::Reais:
        return Money::fromUnits(qRound64(value * Money::kUnitsPerReal)).toMoneyText();
    case Scale::Count:
        break;
    }
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qRound64(value));
}

QCategoryAxis *amountAxis(double highest, Scale scale)
{
    // The floor of one call, minute or centavo gives an empty chart a usable step.
    const double step = niceStep(std::max(highest, scale == Scale::Reais ? 0.01 : 1.0), scale);
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(0);
    // Rounds up to whole steps: 41 with a step of 10 gives 5 marks, up to 50. The 1e-9 keeps a
    // division a hair above a whole number from adding a mark.
    const int marks = std::max(1, int(std::ceil(highest / step - 1e-9)));
    for (int n = 0; n <= marks; ++n)
        axis->append(scaleText(n * step, scale), n * step);
    axis->setRange(0, marks * step);
    return axis;
}

void addCountAxis(QChart *chart, QAbstractSeries *series, qint64 highest)
{
    auto *axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%.0f"));
    // A tenth of headroom over the highest, and never an empty range, before Qt rounds the ends.
    axis->setRange(0, std::max<qint64>(highest, 1) * 1.1);
    axis->applyNiceNumbers();
    chart->addAxis(axis, Qt::AlignLeft);
    // Qt attaches only an axis and a series of the same chart, so the series must have been added
    // before this call.
    series->attachAxis(axis);
}
