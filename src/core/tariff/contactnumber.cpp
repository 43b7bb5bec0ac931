/*
 * Brings a printed number down to the bare subscriber, or area code plus subscriber, so that equal
 * parties compare as equal text. Blanks, hyphens and exit digits go first, then three
 * long-distance layouts are tried from the longest to the shortest.
 */
#include "tariff/contactnumber.h"

#include "call/direction.h"

namespace {

bool isSubscriber(QStringView number)
{
    return (number.size() == 8 && number[0] >= u'2' && number[0] <= u'5') ||
           (number.size() == 9 && number[0] == u'9');
}

} // namespace

QString contactNumber(const QString &printed, QStringView direcao, const DialPlan &plan)
{
    if (direcao == Direction::kInternal)
        return {};
    QString digits;
    digits.reserve(printed.size());
    for (const QChar c : printed) {
        if (c == u' ' || c == u'-')
            continue;
        if (c < u'0' || c > u'9')
            return {};
        digits.append(c);
    }
    QStringView number(digits);
    if (direcao != Direction::kIncoming && !plan.exitPrefix.isEmpty()) {
        if (!number.startsWith(plan.exitPrefix))
            return {};
        number = number.sliced(plan.exitPrefix.size());
    }
    // Long distance, as dialled (0, carrier, area code) or as a caller's number arrives (0 and
    // the area code, or the area code alone).
    QStringView area;
    // isSubscriber() accepts only 8 or 9 digits, so each branch fits two exact lengths, and the
    // size tests keep sliced() within range. "0211133334444" is 0, carrier 21, area 11 and
    // 33334444.
    if (number.size() >= 13 && number.startsWith(u'0') && isSubscriber(number.sliced(5))) {
        area = number.sliced(3, 2);
        number = number.sliced(5);
    } else if (number.size() >= 11 && number.startsWith(u'0') && isSubscriber(number.sliced(3))) {
        area = number.sliced(1, 2);
        number = number.sliced(3);
    } else if (number.size() >= 10 && isSubscriber(number.sliced(2))) {
        area = number.sliced(0, 2);
        number = number.sliced(2);
    }
    // A number that fitted no layout, such as "190", has no area and comes back as its digits.
    if (area.isEmpty() || area == plan.areaCode)
        return number.toString();
    return area.toString() + number.toString();
}
