#pragma once

#include <QString>

class CallStore;
struct CallFilter;

// The filter's missed calls in words, for a mail: how many, how many returned and how soon, how
// many not; then the same by department (with `byDepartment`) and by extension, a line each.
QString missedCallsText(CallStore &store, const CallFilter &filter, bool byDepartment);
