#pragma once

#include <QByteArrayView>
#include <sys/types.h>

// Writes the bytes at `end`, the file's length, and waits until they are on disk. Returns 0, or
// the system's error: the file is then cut back to `end` so that no half-written piece is glued
// to what comes next, and `cutBack` says whether that worked.
int appendDurably(int descriptor, off_t end, QByteArrayView bytes, bool &cutBack);
