#pragma once

#include "tariff/callclass.h"

#include <QString>
#include <QStringView>

// The other party's number of a call in one form, whatever way the exchange printed it, so that
// a call back can be told from any other call: the exit digits of an outgoing call (or one of
// unknown direction) taken off, the carrier and a leading 0 dropped, and the site's own area code
// taken off. "0 021 11 3333-4444" dialled and "1133334444" calling in are both "33334444" at a
// site of area code 11. Empty for an internal call, a number the exchange hid or printed with
// other characters, and an outgoing call without the exit digits.
QString contactNumber(const QString &printed, QStringView direcao, const DialPlan &plan);
