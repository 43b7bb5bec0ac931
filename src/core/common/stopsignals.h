#pragma once

#include <QObject>

// SIGTERM and SIGINT as an event of the loop, so a service stops between two pieces of work,
// never inside one. Block the signals before any thread starts: threads keep the mask they are
// born with.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // Blocks the signals for this thread and those it starts from now on, and watches them.
    // Throws Failure.
    void watch();

signals:
    void stopAsked();

private:
    void drain();

    int m_descriptor = -1;
};
