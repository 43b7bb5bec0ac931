#pragma once

#include <optional>
#include <QString>

// A call's class by the Brazilian numbering plan. The codes are what reports, exports and
// tariff files use.
enum class CallClass { Local, Vc1, Vc2, Vc3, Ldn, Ldi, Gratuita, Especial, ACobrar, Outros };

QString classCode(CallClass callClass);
// From its code ("LOCAL", "VC1", …); nothing for another text.
std::optional<CallClass> classFromCode(const QString &code);

// How this site dials: the exchange's exit digits ([Tariff] exitPrefix, often "0", empty when the
// exchange prints the number without them) and its own two-digit area code ([Tariff] areaCode).
struct DialPlan
{
    QString exitPrefix = QStringLiteral("0");
    QString areaCode;
};

// The class of a dialled number as the exchange printed it: the exit digits removed, blanks and
// hyphens ignored. A number that fits no rule, or has other characters, is OUTROS.
CallClass classify(const QString &printed, const DialPlan &plan);
