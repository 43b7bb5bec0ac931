#include "record/recordlayout.h"

#include "record/fieldtime.h"

// The order of day and month in a layout's dates, and what a sample's dates say of it.

std::optional<DateOrder> dateOrderNamed(QStringView name)
{
    if (name == u"day-month")
        return DateOrder::DayMonth;
    if (name == u"month-day")
        return DateOrder::MonthDay;
    return std::nullopt;
}

QString dateOrderName(DateOrder order)
{
    switch (order) {
    case DateOrder::DayMonth:
        return QStringLiteral("day-month");
    case DateOrder::MonthDay:
        return QStringLiteral("month-day");
    case DateOrder::AsFormat:
        break;
    }
    return {};
}

void RecordLayout::setDateOrder(DateOrder order)
{
    dateOrder = order;
    for (Fields *set : {&fields, &directionFields[0], &directionFields[1], &directionFields[2]}) {
        for (const CallField which : {CallField::DataFinal, CallField::HoraFinal}) {
            FieldSpec &spec = (*set)[size_t(which)];
            if (spec.present && spec.format != u"regional")
                spec.format = orderedDate(spec.format, order);
        }
    }
}

std::optional<DateOrder> RecordLayout::otherDateOrder() const
{
    const QString &dateFormat = field(CallField::DataFinal).format;
    const qsizetype day = dateFormat.indexOf(u'd');
    const qsizetype month = dateFormat.indexOf(u'M');
    if (format == Format::Classic || day < 0 || month < 0 || yearFirst(dateFormat))
        return std::nullopt;
    return day < month ? DateOrder::MonthDay : DateOrder::DayMonth;
}

bool RecordLayout::readsInOtherDateOrder(QStringView line, const RegionalSettings &regional,
                                         QDate today) const
{
    const std::optional<DateOrder> order = otherDateOrder();
    if (!order || decode(line, regional, today).call)
        return false;
    RecordLayout other = *this;
    other.setDateOrder(*order);
    return other.decode(line, regional, today).call.has_value();
}
