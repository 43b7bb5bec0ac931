#pragma once

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

// The tests' mail server (mailserver.py, on Debian's aiosmtpd): on a free port, or on the port
// given (to come back where a server was down); each message it takes is a file in `folder`.
// Stopped when destroyed.
class TestMailServer
{
public:
    explicit TestMailServer(const QString &folder, quint16 port = 0, bool refuse = false)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        QStringList arguments = {QStringLiteral(BILHETADOR_MAIL_SERVER), folder};
        if (port != 0)
            arguments << QStringLiteral("--port") << QString::number(port);
        if (refuse)
            arguments << QStringLiteral("--refuse");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (m_process.waitForReadyRead(20000))
            m_port = quint16(m_process.readLine().trimmed().toUInt());
    }
    ~TestMailServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    TestMailServer(const TestMailServer &) = delete;
    TestMailServer &operator=(const TestMailServer &) = delete;

    quint16 port() const { return m_port; }

    // The messages taken, in the order they came.
    QList<QByteArray> messages() const
    {
        QList<QByteArray> taken;
        const QDir folder(m_folder);
        for (const QString &name :
             folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                taken << file.readAll();
        }
        return taken;
    }

    // A message's subject, unfolded, its encoded words decoded.
    static QString subjectOf(const QByteArray &message)
    {
        const QString text = QString::fromLatin1(message.left(message.indexOf("\r\n\r\n")));
        const QRegularExpression header(QStringLiteral("^Subject: (.*(?:\\r?\\n .*)*)"),
                                        QRegularExpression::MultilineOption);
        QString subject = header.match(text).captured(1);
        subject.remove(u'\r').replace(QStringLiteral("\n "), QStringLiteral(" "));
        const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="));
        QString decoded;
        qsizetype at = 0;
        for (const QRegularExpressionMatch &each : word.globalMatch(subject)) {
            const QString between = subject.mid(at, each.capturedStart() - at);
            // Space between two encoded words is not part of the text.
            if (at == 0 || !between.trimmed().isEmpty())
                decoded += between;
            decoded += QString::fromUtf8(QByteArray::fromBase64(each.captured(1).toLatin1()));
            at = each.capturedEnd();
        }
        return (decoded + subject.mid(at)).trimmed();
    }

    // The bytes of the message's part of that file name; empty when it has none.
    static QByteArray partNamed(const QByteArray &message, const QString &fileName)
    {
        const qsizetype header = message.indexOf("; name=\"" + fileName.toUtf8() + '"');
        if (header < 0)
            return {};
        const qsizetype body = message.indexOf("\r\n\r\n", header) + 4;
        const qsizetype end = message.indexOf("\r\n--", body);
        return QByteArray::fromBase64(message.mid(body, end - body).replace("\r\n", ""));
    }

private:
    QString m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};
