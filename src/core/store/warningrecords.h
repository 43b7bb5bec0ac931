#pragma once

#include <chrono>
#include <optional>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class CallStore;

// A stored call as the warnings look at it.
struct WatchedCall
{
    qint64 cod = 0;
    QString ramal;
    QDateTime moment; // when it ended
    QString numeroDisc;
    QString classe;
    bool outgoing = true; // a call of unknown direction counts as outgoing, as it is priced
    std::optional<qint64> custo;
};

// What the warnings read from the store, and the warnings already given (Avisos_Enviados), kept
// in the store so that two processes capturing into it never give the same one twice.
class WarningRecords
{
public:
    explicit WarningRecords(CallStore &store) : m_store(store) {}

    // The calls with these Cods, in Cod order. Throws Failure.
    QList<WatchedCall> calls(const QList<qint64> &cods);
    // When the outgoing calls of the extension to one of the classes ended, from `from` to `to`,
    // both included, the earliest first.
    QList<QDateTime> callsToClasses(const QString &ramal, const QStringList &classes,
                                    const QDateTime &from, const QDateTime &to);
    // Records the warning `key` unless it was given already; whether it is to be given now.
    bool giveOnce(const QString &key, const QDateTime &moment);
    // The same, for a warning given again when the last one is older than `window`.
    bool giveUnlessWithin(const QString &key, const QDateTime &moment, std::chrono::minutes window);

private:
    CallStore &m_store;
};
