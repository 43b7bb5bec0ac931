#pragma once

#include <QStringList>

// Version 20: the calls table's indexes cut to those a query plan reads.
QStringList version20Statements();
