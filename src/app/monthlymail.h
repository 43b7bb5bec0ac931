#pragma once

#include "settings/appsettings.h"

#include <QDate>
#include <QStringList>

class CallStore;

// A file of the month's set: its name as mailed and its bytes.
struct MonthlyFile
{
    QString fileName;
    QByteArray contentType;
    QByteArray bytes;
};

// Mails a month's reports: each department with a manager's address gets the cost report of that
// department alone (a PDF) with the month's charts in the message, limited to the manager's scope
// when the address is a portal login's; [Reports] mailTo gets the whole set with the whole month's
// charts. The mail is stored in the queue, then sent at once; what cannot go now, the capture
// sends later. Returns what it did, a line each. Throws Failure.
QStringList mailMonthlyReports(CallStore &store, const AppSettings &settings, QDate inicio,
                               QDate fim, const QList<MonthlyFile> &wholeSet);
