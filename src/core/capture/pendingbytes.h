#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CaptureNotifier;

// At a stop, received bytes that could not reach the journal go to a private file in the first
// of the folders that takes them, named for the station and the moment; the operator is told
// where, and how to store them, or that they were lost and why.
void savePendingBytes(const QByteArray &bytes, const QString &amount, const QString &station,
                      const QStringList &folders, CaptureNotifier &notifier);
