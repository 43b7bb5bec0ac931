#pragma once

#include "capture/capturenotifier.h"

#include <chrono>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class QWidget;

// Tells the operator in an information box that never waits for an answer: capture goes on while
// it is open, and a burst of messages updates the one box with the latest message and how many
// arrived. The first message shows at once; those that follow within kUpdateEvery are gathered
// into one update, so that a thousand rejected lines cost the interface a few updates, not a
// thousand.
class NoticeBox : public CaptureNotifier
{
public:
    static constexpr std::chrono::milliseconds kUpdateEvery{200};

    // The box opens over the parent; without one, on its own.
    explicit NoticeBox(QWidget *parent);
    ~NoticeBox() override { delete m_box.data(); }
    NoticeBox(const NoticeBox &) = delete;
    NoticeBox &operator=(const NoticeBox &) = delete;

    void notify(const QString &message) override;

    QMessageBox *box() const { return m_box; }

private:
    // The latest message, and the count of those since the box opened, into the box.
    void update();

    QWidget *m_parent;
    QPointer<QMessageBox> m_box;
    QString m_latest;
    int m_count = 0;    // since the box opened, as it says
    int m_notShown = 0; // arrived since the last update
    QTimer m_quiet;     // running: the box was updated less than kUpdateEvery ago
};
