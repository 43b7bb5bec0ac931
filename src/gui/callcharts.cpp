#include "callcharts.h"

#include "chartaxes.h"

#include "call/direction.h"
#include "call/duration.h"
#include "common/countedtext.h"
#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"
#include "tariff/money.h"

#include <cmath>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetrics>
#include <QHash>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QLocale>
#include <QValueAxis>

namespace {

// Up to this many days a bar a day stays readable.
constexpr qint64 kLongestBarPeriod = 62;
constexpr qint64 kLongestDailyLine = 3 * 366;
constexpr qint64 kLongestMonthlyLine = 50 * 366;

enum class Grouping { Day, Month, Year };

struct ChartText
{
    CallChart chart;
    const char *title;
    const char *fileName;
};

constexpr ChartText kCharts[] = {
    {CallChart::CallsPerDay, "Chamadas por dia", "chamadas-por-dia"},
    {CallChart::CallsPerHour, "Chamadas por hora do dia", "chamadas-por-hora"},
    {CallChart::IncomingOutgoingPerHour, "Chamadas de entrada e de saída por hora do dia",
     "entrada-saida-por-hora"},
    {CallChart::TopExtensionsByCalls, "Os 10 ramais com mais chamadas", "ramais-chamadas"},
    {CallChart::TopExtensionsByDuration, "Os 10 ramais com mais tempo (h:mm)", "ramais-duracao"},
    {CallChart::TopExtensionsByCost, "Os 10 ramais de maior custo (R$)", "ramais-custo"},
    {CallChart::TopUsersByCalls, "Os 10 usuários com mais chamadas", "usuarios-chamadas"},
    {CallChart::TopUsersByDuration, "Os 10 usuários com mais tempo (h:mm)", "usuarios-duracao"},
    {CallChart::TopUsersByCost, "Os 10 usuários de maior custo (R$)", "usuarios-custo"},
    {CallChart::CostPerDepartment, "Custo por setor (R$)", "custo-por-setor"},
};

const ChartText &textOf(CallChart chart)
{
    for (const ChartText &text : kCharts) {
        if (text.chart == chart)
            return text;
    }
    return kCharts[0];
}

QChart *newChart(CallChart chart)
{
    auto *drawn = new QChart;
    drawn->setTitle(callChartTitle(chart));
    drawn->legend()->hide();
    drawn->setAnimationOptions(QChart::NoAnimation);
    drawn->setLocalizeNumbers(true);
    drawn->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    return drawn;
}

// A chart with nothing to draw says so, rather than drawing empty bars.
QChart *nothingToShow(CallChart chart, const QString &why)
{
    QChart *drawn = newChart(chart);
    drawn->setTitle(
        QStringLiteral("%1<br><br>Nada a mostrar: %2.").arg(callChartTitle(chart), why));
    return drawn;
}

// A bar of a ranking: what it measures, in the axis's unit, and that amount as people read it.
struct Bar
{
    QString name;
    double value;
    QString shown;
};

// Bars from the largest down, the first at the top, each amount written after its name: a
// label inside a short bar would be cut.
QChart *horizontalBars(CallChart chart, const QList<Bar> &bars, Scale scale)
{
    if (std::none_of(bars.begin(), bars.end(), [](const Bar &bar) { return bar.value > 0; }))
        return nothingToShow(chart, scale == Scale::Reais
                                        ? QStringLiteral("nenhuma chamada com custo no período")
                                        : QStringLiteral("nenhuma chamada no período"));
    QChart *drawn = newChart(chart);
    auto *set = new QBarSet(callChartTitle(chart));
    QStringList labels;
    double highest = 0;
    for (auto it = bars.crbegin(); it != bars.crend(); ++it) {
        labels << QStringLiteral("%1 · %2").arg(it->name, it->shown);
        *set << it->value;
        highest = std::max(highest, it->value);
    }
    auto *series = new QHorizontalBarSeries;
    series->append(set);
    drawn->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    categories->append(labels);
    drawn->addAxis(categories, Qt::AlignLeft);
    series->attachAxis(categories);
    QCategoryAxis *axis = amountAxis(highest, scale);
    drawn->addAxis(axis, Qt::AlignBottom);
    series->attachAxis(axis);
    // The last mark is centred on the plot's right edge: room for its right half.
    QMargins margins = drawn->margins();
    margins.setRight(std::max(
        margins.right(),
        QFontMetrics(axis->labelsFont()).horizontalAdvance(axis->categoriesLabels().last()) / 2 +
            4));
    drawn->setMargins(margins);
    return drawn;
}

QChart *ranking(CallQuery &query, CallChart chart, bool users, CallQuery::Measure measure)
{
    const QList<CallQuery::Ranked> ranked =
        users ? query.topUsers(measure, 10) : query.topExtensions(measure, 10);
    QList<Bar> bars;
    for (const CallQuery::Ranked &entry : ranked) {
        const QString code = entry.code.isEmpty() ? QStringLiteral("(sem código)") : entry.code;
        const QString name = entry.nome.isEmpty() ? code : code + QStringLiteral(" ") + entry.nome;
        switch (measure) {
        case CallQuery::Measure::Calls:
            bars.append(
                {name, double(entry.calls), countedText(entry.calls, u"chamada", u"chamadas")});
            break;
        case CallQuery::Measure::Seconds:
            bars.append({name, entry.seconds / 60.0,
                         durationText(entry.seconds, DurationPrecision::Minutes)});
            break;
        case CallQuery::Measure::Cost:
            bars.append({name, double(entry.costUnits) / Money::kUnitsPerReal,
                         Money::fromUnits(entry.costUnits).toMoneyText()});
            break;
        }
    }
    const Scale scale = measure == CallQuery::Measure::Calls     ? Scale::Count
                        : measure == CallQuery::Measure::Seconds ? Scale::Minutes
                                                                 : Scale::Reais;
    return horizontalBars(chart, bars, scale);
}

// Every day of the period, a day without calls drawn as zero: bars up to two months, beyond that
// a line with a point a day, a month or a year.
QChart *perDay(CallQuery &query, QDate inicio, QDate fim)
{
    QChart *drawn = newChart(CallChart::CallsPerDay);
    QHash<QDate, qint64> counted;
    qint64 highest = 0;
    for (const auto &[day, calls] : query.callsPerDay()) {
        counted.insert(day, calls);
        highest = std::max(highest, calls);
    }
    const qint64 days = inicio.daysTo(fim) + 1;
    if (days <= kLongestBarPeriod) {
        auto *set = new QBarSet(callChartTitle(CallChart::CallsPerDay));
        QStringList labels;
        for (QDate day = inicio; day <= fim; day = day.addDays(1)) {
            labels << day.toString(QStringLiteral("dd/MM"));
            *set << double(counted.value(day));
        }
        auto *series = new QBarSeries;
        series->append(set);
        series->setLabelsVisible(days <= 16);
        // Above the bar, in the title's colour: inside a short one the count would be cut.
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        set->setLabelColor(drawn->titleBrush().color());
        drawn->addSeries(series);
        auto *axis = new QBarCategoryAxis;
        axis->append(labels);
        axis->setLabelsAngle(days > 16 ? -90 : 0);
        axis->setTruncateLabels(false);
        drawn->addAxis(axis, Qt::AlignBottom);
        series->attachAxis(axis);
        addCountAxis(drawn, series, highest);
        return drawn;
    }
    // A point a day up to a few years; beyond that the days are summed by month or by year, so
    // that what is drawn does not grow with the period.
    const Grouping grouping = days <= kLongestDailyLine     ? Grouping::Day
                              : days <= kLongestMonthlyLine ? Grouping::Month
                                                            : Grouping::Year;
    const auto startOf = [grouping](QDate day) {
        switch (grouping) {
        case Grouping::Day:
            return day;
        case Grouping::Month:
            return QDate(day.year(), day.month(), 1);
        case Grouping::Year:
            break;
        }
        return QDate(day.year(), 1, 1);
    };
    const auto next = [grouping](QDate start) {
        switch (grouping) {
        case Grouping::Day:
            return start.addDays(1);
        case Grouping::Month:
            return start.addMonths(1);
        case Grouping::Year:
            break;
        }
        return start.addYears(1);
    };
    QHash<QDate, qint64> grouped;
    for (auto day = counted.cbegin(); day != counted.cend(); ++day)
        grouped[startOf(day.key())] += day.value();
    highest = 0;
    for (const qint64 calls : std::as_const(grouped))
        highest = std::max(highest, calls);
    auto *series = new QLineSeries;
    for (QDate start = startOf(inicio); start.isValid() && start <= fim; start = next(start))
        series->append(double(QDateTime(start, QTime(12, 0)).toMSecsSinceEpoch()),
                       double(grouped.value(start)));
    series->setPointsVisible(true);
    drawn->addSeries(series);
    if (grouping == Grouping::Month)
        drawn->setTitle(drawn->title() + QStringLiteral(" (somadas por mês)"));
    else if (grouping == Grouping::Year)
        drawn->setTitle(drawn->title() + QStringLiteral(" (somadas por ano)"));
    auto *axis = new QDateTimeAxis;
    axis->setFormat(grouping == Grouping::Year ? QStringLiteral("yyyy")
                    : days > 400               ? QStringLiteral("MM/yyyy")
                                               : QStringLiteral("dd/MM"));
    axis->setRange(QDateTime(inicio, QTime(0, 0)), QDateTime(fim, QTime(23, 59)));
    axis->setTickCount(int(std::min<qint64>(days / 7, 13)) + 1);
    axis->setLabelsAngle(-90);
    drawn->addAxis(axis, Qt::AlignBottom);
    series->attachAxis(axis);
    addCountAxis(drawn, series, highest);
    return drawn;
}

// Bars per hour of the day, a set of bars for each list of 24 counts.
QChart *hourBars(CallChart chart, const QList<QPair<QString, QList<qint64>>> &sets)
{
    QChart *drawn = newChart(chart);
    QStringList hours;
    for (int hour = 0; hour < 24; ++hour)
        hours << QString::number(hour);
    qint64 highest = 0;
    auto *series = new QBarSeries;
    for (const auto &[name, counts] : sets) {
        auto *set = new QBarSet(name);
        for (const qint64 count : counts) {
            *set << double(count);
            highest = std::max(highest, count);
        }
        series->append(set);
    }
    drawn->addSeries(series);
    drawn->legend()->setVisible(sets.size() > 1);
    auto *categories = new QBarCategoryAxis;
    categories->append(hours);
    drawn->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    addCountAxis(drawn, series, highest);
    return drawn;
}

QChart *perHour(CallQuery &query)
{
    return hourBars(CallChart::CallsPerHour,
                    {{callChartTitle(CallChart::CallsPerHour), query.callsPerHour()}});
}

QChart *incomingOutgoingPerHour(CallQuery &query)
{
    QList<qint64> incoming;
    QList<qint64> outgoing;
    for (const auto &[in, out] : query.incomingOutgoingPerHour()) {
        incoming << in;
        outgoing << out;
    }
    return hourBars(CallChart::IncomingOutgoingPerHour,
                    {{directionName(Direction::kIncoming), incoming},
                     {directionName(Direction::kOutgoing), outgoing}});
}

} // namespace

QList<CallChart> allCallCharts()
{
    QList<CallChart> charts;
    for (const ChartText &text : kCharts)
        charts << text.chart;
    return charts;
}

QString callChartTitle(CallChart chart)
{
    return QString::fromUtf8(textOf(chart).title);
}

QString callChartFileName(CallChart chart)
{
    return QString::fromUtf8(textOf(chart).fileName);
}

std::optional<CallChart> callChartNamed(const QString &fileName)
{
    for (const ChartText &text : kCharts) {
        if (fileName == QLatin1String(text.fileName))
            return text.chart;
    }
    return std::nullopt;
}

QByteArray chartPng(QChart *chart, QSize size)
{
    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(size);
    // Laid out, without being shown: a service has no screen to show it on.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoreApplication::processEvents();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !view.grab().toImage().save(&buffer, "PNG"))
        throw Failure(QStringLiteral("Não foi possível desenhar o gráfico"));
    return png;
}

void writeChartPng(QChart *chart, const QString &path, QSize size)
{
    const QByteArray png = chartPng(chart, size);
    OutputFile file(path);
    if (!file.open() || file.device().write(png) != png.size() || !file.commit()) {
        throw Failure(QStringLiteral("Não foi possível gravar o gráfico em %1: %2")
                          .arg(path, systemReason(file.errorString())));
    }
}

QChart *buildCallChart(CallQuery &query, CallChart chart)
{
    using Measure = CallQuery::Measure;
    switch (chart) {
    case CallChart::CallsPerDay:
        return perDay(query, query.filter().inicio, query.filter().fim);
    case CallChart::CallsPerHour:
        return perHour(query);
    case CallChart::IncomingOutgoingPerHour:
        return incomingOutgoingPerHour(query);
    case CallChart::TopExtensionsByCalls:
        return ranking(query, chart, false, Measure::Calls);
    case CallChart::TopExtensionsByDuration:
        return ranking(query, chart, false, Measure::Seconds);
    case CallChart::TopExtensionsByCost:
        return ranking(query, chart, false, Measure::Cost);
    case CallChart::TopUsersByCalls:
        return ranking(query, chart, true, Measure::Calls);
    case CallChart::TopUsersByDuration:
        return ranking(query, chart, true, Measure::Seconds);
    case CallChart::TopUsersByCost:
        return ranking(query, chart, true, Measure::Cost);
    case CallChart::CostPerDepartment: {
        QList<Bar> bars;
        for (const auto &[setor, units] : query.costPerDepartment())
            bars.append({setor, double(units) / Money::kUnitsPerReal,
                         Money::fromUnits(units).toMoneyText()});
        return horizontalBars(chart, bars, Scale::Reais);
    }
    }
    return newChart(chart);
}
