#include "tariff/callclass.h"

#include <array>
#include <QVarLengthArray>
#include <utility>

namespace {

constexpr std::array<std::pair<CallClass, const char *>, 10> kCodes = {{
    {CallClass::Local, "LOCAL"},
    {CallClass::Vc1, "VC1"},
    {CallClass::Vc2, "VC2"},
    {CallClass::Vc3, "VC3"},
    {CallClass::Ldn, "LDN"},
    {CallClass::Ldi, "LDI"},
    {CallClass::Gratuita, "GRATUITA"},
    {CallClass::Especial, "ESPECIAL"},
    {CallClass::ACobrar, "A_COBRAR"},
    {CallClass::Outros, "OUTROS"},
}};

bool isFixed(QStringView subscriber)
{
    return subscriber.size() == 8 && subscriber[0] >= u'2' && subscriber[0] <= u'5';
}

bool isMobile(QStringView subscriber)
{
    return subscriber.size() == 9 && subscriber[0] == u'9';
}

// A subscriber's number, with its area code: the class by where it is and what it is.
CallClass bySubscriber(QStringView area, QStringView subscriber, const DialPlan &plan)
{
    const bool home = area == plan.areaCode;
    if (isFixed(subscriber))
        return home ? CallClass::Local : CallClass::Ldn;
    if (isMobile(subscriber)) {
        if (home)
            return CallClass::Vc1;
        const bool sameRegion = !plan.areaCode.isEmpty() && area[0] == plan.areaCode[0];
        return sameRegion ? CallClass::Vc2 : CallClass::Vc3;
    }
    return CallClass::Outros;
}

} // namespace

QString classCode(CallClass callClass)
{
    for (const auto &[value, code] : kCodes) {
        if (value == callClass)
            return QString::fromLatin1(code);
    }
    return {};
}

std::optional<CallClass> classFromCode(const QString &code)
{
    for (const auto &[value, name] : kCodes) {
        if (code.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

CallClass classify(const QString &printed, const DialPlan &plan)
{
    // The digits without blanks and hyphens, kept on the stack: a rating pass classifies a
    // million numbers.
    QVarLengthArray<QChar, 32> digits;
    for (QChar c : printed) {
        if (c == u' ' || c == u'-')
            continue;
        if (c < u'0' || c > u'9')
            return CallClass::Outros;
        digits.append(c);
    }
    QStringView number(digits.constData(), digits.size());
    if (!plan.exitPrefix.isEmpty()) {
        if (!number.startsWith(plan.exitPrefix))
            return CallClass::Outros; // an internal call: no exit digits
        number = number.sliced(plan.exitPrefix.size());
    }
    if (number.size() == 3 && number[0] == u'1')
        return CallClass::Gratuita;
    if (number.startsWith(u"0800"))
        return CallClass::Gratuita;
    if (number.startsWith(u"0300") || number.startsWith(u"0500") || number.startsWith(u"0900"))
        return CallClass::Especial;
    // International: 00, the carrier's two digits, the country and the number.
    if (number.startsWith(u"00"))
        return number.size() > 6 ? CallClass::Ldi : CallClass::Outros;
    // Collect: 90, the carrier, then the number as it would be dialled.
    if (number.startsWith(u"90") && number.size() >= 12)
        return CallClass::ACobrar;
    // Long distance: 0, the carrier's two digits, the area code, the subscriber.
    if (number.startsWith(u'0') && number.size() >= 13)
        return bySubscriber(number.sliced(3, 2), number.sliced(5), plan);
    return bySubscriber(plan.areaCode, number, plan);
}
