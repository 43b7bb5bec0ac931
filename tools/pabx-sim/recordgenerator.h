#pragma once

#include <QByteArray>
#include <QDate>
#include <QRandomGenerator>

// Call record lines as an exchange writes them: 65 characters ended by CR, two-digit years
// (dd/mm/yy in characters 13 to 20), the time in 23 to 30, blanks in the characters that belong
// to two fields or to none. On request some lines carry faults.
class RecordGenerator
{
public:
    enum class Fault { None, TooShort, TooLong, BadDate, Nul, CrLf };

    explicit RecordGenerator(quint32 seed, QDate day = QDate::currentDate());

    // The record without its CR.
    QByteArray record();
    // A whole line, CR included; with faultRate > 0 that share of lines carries a fault.
    QByteArray line(double faultRate = 0.0);
    QByteArray lineWith(Fault fault);

private:
    QByteArray dialledNumber();
    QByteArray withFault(QByteArray record, Fault fault);

    QRandomGenerator m_random;
    QDate m_day;
    int m_secondOfDay = 8 * 3600;
};
