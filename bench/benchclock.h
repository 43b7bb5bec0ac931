#pragma once

#include <functional>
#include <QElapsedTimer>

// How long some work takes, in milliseconds.
inline double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}
