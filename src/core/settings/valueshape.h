#pragma once

#include <QString>
#include <QStringList>

// What a key's value looks like, as the function that reads it reads it: a number and its
// limits, a choice and its spellings, hours, days, a list... The settings window builds its
// control from it and says what is expected from it.
struct ValueShape
{
    enum class Kind {
        Text,
        Word,      // text that is not only blanks
        Number,    // minimum..maximum
        Choice,    // one of the spellings
        YesNo,     // the spellings false and true
        Digits,    // minimum..maximum digits
        Character, // exactly one
        Hours,     // HH:MM-HH:MM
        Weekdays,  // 1-5,7
        Words,     // comma-separated
        Addresses, // comma-separated mail addresses
        Peers,     // comma-separated addresses or ranges
    };

    Kind kind = Kind::Text;
    int minimum = 0;
    int maximum = 0;
    QStringList spellings;

    // What a value of this shape must be: "um número de 1 a 65535"; empty when it does not say.
    QString expected() const;
};
