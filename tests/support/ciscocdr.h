#pragma once

#include <initializer_list>
#include <QByteArray>
#include <QString>
#include <QStringList>

// A CDR file as Cisco's call manager writes it, with few fields: the two title lines, and calls
// from extension 2001 to an outside number ending in the call's number.
namespace ciscocdr {

inline const QByteArray kTitle =
    "\"cdrRecordType\",\"globalCallID_callId\",\"callingPartyNumber\","
    "\"finalCalledPartyNumber\",\"dateTimeDisconnect\",\"duration\"\r\n"
    "INTEGER,INTEGER,VARCHAR(50),VARCHAR(50),INTEGER,INTEGER\r\n";

inline QString dialled(int call)
{
    return QStringLiteral("011332244%1").arg(call, 2, 10, QLatin1Char('0'));
}

inline QByteArray record(int call)
{
    return QStringLiteral("1,%1,\"2001\",\"%2\",%3,60\r\n")
        .arg(call)
        .arg(dialled(call))
        .arg(1765800000 + call * 60)
        .toLatin1();
}

inline QStringList dialled(std::initializer_list<int> calls)
{
    QStringList numbers;
    for (const int call : calls)
        numbers << dialled(call);
    return numbers;
}

} // namespace ciscocdr
