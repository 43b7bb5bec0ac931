#pragma once

#include <QObject>

// SIGTERM and SIGINT kept from every thread of the process and read from a descriptor instead.
// Made first thing in main(), before the application object or anything else can start a thread:
// a thread keeps the mask it is born with, and a stop signal let through to one thread that does
// not block it ends the whole process at once, with nothing stored. Only for the modes that
// watch them: the others stay stoppable by Ctrl-C.
class BlockedStopSignals
{
public:
    // Throws Failure.
    BlockedStopSignals();
    // The signals stay blocked: one arriving while the process finishes its work must not end it
    // halfway.
    ~BlockedStopSignals();
    BlockedStopSignals(const BlockedStopSignals &) = delete;
    BlockedStopSignals &operator=(const BlockedStopSignals &) = delete;

    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

// The blocked signals as an event of the loop, so a service stops between two pieces of work,
// never inside one. Needs the application object.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(const BlockedStopSignals &blocked, QObject *parent = nullptr);

signals:
    void stopAsked();

private:
    void drain();

    int m_descriptor;
};
