#pragma once

#include "capture/capturenotifier.h"

#include <QMessageBox>
#include <QPointer>

class QWidget;

// Tells the operator in an information box that never waits for an answer: capture goes on while
// it is open, and a burst of messages updates the one box with the latest message and how many
// arrived.
class NoticeBox : public CaptureNotifier
{
public:
    // The box opens over the parent; without one, on its own.
    explicit NoticeBox(QWidget *parent) : m_parent(parent) {}
    ~NoticeBox() override { delete m_box.data(); }
    NoticeBox(const NoticeBox &) = delete;
    NoticeBox &operator=(const NoticeBox &) = delete;

    void notify(const QString &message) override;

    QMessageBox *box() const { return m_box; }

private:
    QWidget *m_parent;
    QPointer<QMessageBox> m_box;
    int m_count = 0;
};
