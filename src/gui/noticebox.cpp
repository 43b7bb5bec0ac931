#include "noticebox.h"

#include "qtportuguese.h"
#include "showerror.h"

#include <QMessageBox>

void NoticeBox::notify(const QString &message)
{
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::NoIcon, applicationTitle(), QString(), QMessageBox::Ok,
                                m_parent);
        keepOkCancelCaptions(*m_box);
        m_box->setWindowModality(Qt::NonModal);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_count = m_box->isVisible() ? m_count + 1 : 1;
    m_box->setText(m_count == 1 ? message
                                : QStringLiteral("%1\n\n(%2 mensagens desde que esta janela "
                                                 "abriu; esta é a mais recente. Todas estão "
                                                 "na janela principal, em Avisos desta "
                                                 "sessão.)")
                                      .arg(message)
                                      .arg(m_count));
    m_box->show();
}
