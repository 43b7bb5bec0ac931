#pragma once

#include <functional>
#include <memory>
#include <QApplication>
#include <QTimer>

// Answers the next modal window once it shows, from inside its own event loop. The answer is
// given once, and not at all after the returned poll is gone.
[[nodiscard]] inline std::unique_ptr<QTimer> whenModalShows(std::function<void(QWidget *)> answer)
{
    auto poll = std::make_unique<QTimer>();
    QTimer *timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        answer(modal);
    });
    timer->start(10);
    return poll;
}
