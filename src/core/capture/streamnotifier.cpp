#include "capture/streamnotifier.h"

#include <QDateTime>

void StreamNotifier::notify(const QString &message)
{
    const QString line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + message;
    std::fprintf(m_stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(m_stream);
}

void StreamNotifier::rejected(const QString &, const QString &line, const QString &reason)
{
    notify(QStringLiteral("Linha recebida guardada em Rejeitados (%1): %2")
               .arg(reason, quotedText(line)));
}
