#include "noticebox.h"

#include "qtportuguese.h"
#include "showerror.h"

#include <QMessageBox>

NoticeBox::NoticeBox(QWidget *parent) : m_parent(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kUpdateEvery);
    QObject::connect(&m_quiet, &QTimer::timeout, [this] {
        if (m_notShown > 0)
            update();
    });
}

void NoticeBox::notify(const QString &message)
{
    m_latest = message;
    ++m_notShown;
    if (!m_quiet.isActive())
        update();
}

void NoticeBox::update()
{
    const bool open = m_box && m_box->isVisible();
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::NoIcon, applicationTitle(), QString(), QMessageBox::Ok,
                                m_parent);
        keepOkCancelCaptions(*m_box);
        m_box->setWindowModality(Qt::NonModal);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_count = open ? m_count + m_notShown : m_notShown;
    m_notShown = 0;
    m_box->setText(m_count == 1 ? m_latest
                                : QStringLiteral("%1\n\n(%2 mensagens desde que esta janela "
                                                 "abriu; esta é a mais recente. Todas estão "
                                                 "na janela principal, em Avisos desta "
                                                 "sessão.)")
                                      .arg(m_latest)
                                      .arg(m_count));
    m_box->show();
    m_quiet.start();
}
