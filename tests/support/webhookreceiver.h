#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// The tests' webhook receiver (webhookreceiver.py): on a free port, checking each request's
// signature under the secret in `secretFile`; `options` make it answer 500 first (--fail N),
// never (--hang) or slowly (--slow S). Stopped when destroyed.
class TestWebhookReceiver
{
public:
    TestWebhookReceiver(const QString &log, const QString &secretFile,
                        const QStringList &options = {})
        : m_log(log)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(BILHETADOR_WEBHOOK_RECEIVER), log,
                                    QStringLiteral("--secret-file"), secretFile} +
                            options);
        if (m_process.waitForReadyRead(20000))
            m_port = quint16(m_process.readLine().trimmed().toUInt());
    }
    ~TestWebhookReceiver()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    TestWebhookReceiver(const TestWebhookReceiver &) = delete;
    TestWebhookReceiver &operator=(const TestWebhookReceiver &) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/receptor").arg(m_port); }

    // The requests it got, in the order they came: id, moment, valid, status, body.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> got;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return got;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty())
                got << QJsonDocument::fromJson(line).object();
        }
        return got;
    }

private:
    QString m_log;
    QProcess m_process;
    quint16 m_port = 0;
};
