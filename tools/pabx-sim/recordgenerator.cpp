/*
 * Builds fixed-width call records from a seeded random generator, with faults added on request.
 * line decides whether a record is sound or faulty, record lays out the 65 characters with a
 * number from dialledNumber, and withFault damages the finished text and ends it. All draws come
 * from the one m_random, so their order is part of the output: adding, removing or moving a draw
 * changes what a given seed produces from there on.
 */
#include "recordgenerator.h"

namespace {

// Pads with blanks and also cuts text that is too long, so one field can never shift the columns
// after it.
QByteArray field(const QByteArray &text, int width)
{
    return text.leftJustified(width, ' ', true);
}

QByteArray twoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

} // namespace

RecordGenerator::RecordGenerator(quint32 seed, QDate day) : m_random(seed), m_day(day) {}

QByteArray RecordGenerator::record()
{
    // The added 1 makes each call start 1 to 40 seconds after the last. The remainder wraps at
    // midnight: 86390 + 20 gives 10, or 00:00:10.
    m_secondOfDay = (m_secondOfDay + 1 + int(m_random.bounded(40))) % 86400;
    // Stays below one hour, so the hour is a single digit and the longest value, 0:59:59, fills
    // the 7 columns exactly.
    const int seconds = int(m_random.bounded(3600));
    const QByteArray ramal = QByteArray::number(2000 + m_random.bounded(300));
    const QByteArray tronco = QByteArray::number(m_random.bounded(1, 32)).rightJustified(4, '0');
    const QByteArray date = twoDigits(m_day.day()) + '/' + twoDigits(m_day.month()) + '/' +
                            twoDigits(m_day.year() % 100);
    const QByteArray time = twoDigits(m_secondOfDay / 3600) + ':' +
                            twoDigits(m_secondOfDay / 60 % 60) + ':' +
                            twoDigits(m_secondOfDay % 60);
    const QByteArray duration = QByteArray::number(seconds / 3600) + ':' +
                                twoDigits(seconds / 60 % 60) + ':' + twoDigits(seconds % 60);
    const QByteArray number = dialledNumber();
    // About one record in five has four blanks here; the rest have 0000 to 9999.
    const QByteArray code =
        m_random.bounded(5) == 0
            ? QByteArray("    ")
            : QByteArray::number(m_random.bounded(10000)).rightJustified(4, '0');
    static constexpr char kTypes[] = {'S', 'E', 'I', 'T'};
    const char type = kTypes[m_random.bounded(4)];

    QByteArray line;
    line.reserve(65);
    line += field(ramal, 6) + ' ';       // 1-6, 7 blank
    line += field(tronco, 4) + ' ';      // 8-11, 12 blank
    line += field(date, 8) + "  ";       // 13-20, 21-22 blank
    line += field(time, 8) + ' ';        // 23-30, 31 blank
    line += field(duration, 7) + ' ';    // 32-38, 39 blank
    line += field(number, 19) + ' ';     // 40-58, 59 blank
    line += field(code, 4) + ' ' + type; // 60-63, 64 blank, 65
    return line;
}

// A number as a site in area code 11 dials it, after the exchange's exit digit 0, in the
// proportions of an office's calls: mostly local fixed and mobile numbers, some long distance,
// a few free, international and premium-rate ones.
QByteArray RecordGenerator::dialledNumber()
{
    static constexpr const char *kCarriers[] = {"21", "15", "41", "31", "14"};
    static constexpr const char *kOtherAreas[] = {"19", "13", "21", "31", "41",
                                                  "51", "61", "71", "81", "85"};
    // bounded leaves out its upper limit; both ranges keep a constant length, 8 digits here and 9
    // for mobile.
    const auto fixed = [&] { return QByteArray::number(m_random.bounded(20000000, 59999999)); };
    const auto mobile = [&] { return QByteArray::number(m_random.bounded(960000000, 999999999)); };
    // Carrier and area are drawn before the kind of call is known, and are used up even by kinds
    // that ignore them.
    const QByteArray carrier = kCarriers[m_random.bounded(int(std::size(kCarriers)))];
    const QByteArray area = kOtherAreas[m_random.bounded(int(std::size(kOtherAreas)))];
    // The limits below are cumulative: 0-39 is 40%, 40-61 is 22%, 62-77 is 16%, then 10%, 6%, 3%
    // and 3%. A share of 70 with carrier 21 and area 19 gives 002119 and 8 digits.
    const int share = int(m_random.bounded(100));
    if (share < 40)
        return "0" + fixed(); // LOCAL
    if (share < 62)
        return "0" + mobile(); // VC1
    if (share < 78)
        return "00" + carrier + area + fixed(); // LDN
    if (share < 88)
        return "00" + carrier + area + mobile(); // VC2 or VC3
    if (share < 94)
        return "00800" + QByteArray::number(m_random.bounded(1000000, 9999999)); // GRATUITA
    if (share < 97)
        return "000" + carrier + "1" +
               QByteArray::number(m_random.bounded(2012000000, 9899999999LL)); // LDI
    return "00300" + QByteArray::number(m_random.bounded(1000000, 9999999));   // ESPECIAL
}

QByteArray RecordGenerator::line(double faultRate)
{
    // With a rate of 0 the test stops before drawing, so sound output uses no extra random
    // numbers. The draw is below 1, so a rate of 1 makes every line faulty.
    if (faultRate > 0.0 && m_random.generateDouble() < faultRate) {
        static constexpr Fault kFaults[] = {Fault::TooShort, Fault::TooLong, Fault::BadDate,
                                            Fault::Nul, Fault::CrLf};
        return lineWith(kFaults[m_random.bounded(int(std::size(kFaults)))]);
    }
    return record() + '\r';
}

QByteArray RecordGenerator::lineWith(Fault fault)
{
    return withFault(record(), fault);
}

QByteArray RecordGenerator::withFault(QByteArray record, Fault fault)
{
    switch (fault) {
    case Fault::None:
        break;
    case Fault::TooShort:
        record.chop(1);
        break;
    case Fault::TooLong:
        record.append(' ');
        break;
    case Fault::BadDate:
        // Index 12 is character 13. The replacement is also 8 long, so the length stays 65 and the
        // impossible day and month are the sole defect.
        record.replace(12, 8, "32/13/99");
        break;
    case Fault::Nul:
        // Character 46 is the seventh of the dialled number. The shortest number has 9 digits, so
        // this always overwrites a digit and the length is unchanged.
        record[45] = '\0';
        break;
    case Fault::CrLf:
        // Returns here to avoid the shared ending, giving 65 characters followed by CR and LF.
        return record + "\r\n";
    }
    return record + '\r';
}
