#pragma once

#include <QString>

// The system's reason for a failed call, in Portuguese where the system gives one we know, else
// as the system says it.
QString systemReason(int errorNumber);
// The same for a text that Qt took from the system (QFile::errorString()).
QString systemReason(const QString &systemText);
