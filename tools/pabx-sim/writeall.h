#pragma once

#include <QByteArrayView>

// Writes every byte to a descriptor, across short writes and interrupted calls.
bool writeAll(int fd, QByteArrayView bytes);
