#pragma once

#include <QtGlobal>

// The longest record any input hands on: longer ones are cut there and kept as rejected lines,
// so that a line that never ends cannot fill the memory.
inline constexpr qsizetype kMaxRecordLength = 4096;
