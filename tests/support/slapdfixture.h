#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// Debian's slapd in a folder of its own, on free ports of 127.0.0.1: ldaps:// on one, ldap:// (for
// StartTLS) on the other, with a certificate from a certificate authority made here, and the
// entries given loaded before it starts. The suffix is dc=empresa,dc=br; slapd stops with the
// fixture.
class SlapdFixture
{
public:
    static QString slapd()
    {
        return QStandardPaths::findExecutable(QStringLiteral("slapd"),
                                              {QStringLiteral("/usr/sbin")});
    }

    // Whether it runs; when not, `problem` says why.
    bool start(const QByteArray &ldif)
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (!run(openssl,
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-days", "2", "-subj", "/CN=Autoridade de teste", "-keyout",
                  path("ca.key"), "-out", path("ca.pem")}) ||
            !run(openssl,
                 {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                  "-keyout", path("server.key"), "-out", path("server.csr")}) ||
            !run(openssl, {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"),
                           "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "2",
                           "-copy_extensions", "copy", "-out", path("server.pem")}))
            return false;
        QDir(m_folder.path()).mkdir(QStringLiteral("db"));
        QFile config(path("slapd.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("slapd.conf"));
        config.write(QStringLiteral("include /etc/ldap/schema/core.schema\n"
                                    "include /etc/ldap/schema/cosine.schema\n"
                                    "include /etc/ldap/schema/inetorgperson.schema\n"
                                    "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                                    "pidfile %1/slapd.pid\n"
                                    "TLSCACertificateFile %1/ca.pem\n"
                                    "TLSCertificateFile %1/server.pem\n"
                                    "TLSCertificateKeyFile %1/server.key\n"
                                    "database mdb\nmaxsize 10485760\n"
                                    "suffix \"dc=empresa,dc=br\"\n"
                                    "rootdn \"cn=raiz,dc=empresa,dc=br\"\n"
                                    "directory %1/db\n"
                                    "access to attrs=userPassword by self write by anonymous auth "
                                    "by * none\n"
                                    "access to * by users read by * none\n")
                         .arg(m_folder.path())
                         .toUtf8());
        config.close();
        QFile entries(path("entries.ldif"));
        if (!entries.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("entries.ldif"));
        entries.write(ldif);
        entries.close();
        const QString slapadd = QStandardPaths::findExecutable(QStringLiteral("slapadd"),
                                                               {QStringLiteral("/usr/sbin")});
        if (!run(slapadd, {"-f", path("slapd.conf"), "-l", path("entries.ldif")}))
            return false;
        // A free port may be taken by another test between the probe and slapd: slapd then
        // stops at once, and is started again on other ports.
        QString said;
        for (int attempt = 0; attempt < 3; ++attempt) {
            tlsPort = freePort();
            plainPort = freePort();
            m_slapd.setProcessChannelMode(QProcess::MergedChannels);
            m_slapd.start(slapd(), {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("-f"),
                                    path("slapd.conf"), QStringLiteral("-h"),
                                    QStringLiteral("ldaps://127.0.0.1:%1/ ldap://127.0.0.1:%2/")
                                        .arg(tlsPort)
                                        .arg(plainPort)});
            if (!m_slapd.waitForStarted())
                return fail(QStringLiteral("slapd não começou"));
            // Ready when both ports take a connection.
            for (const QDeadlineTimer within(60'000); !within.hasExpired();) {
                if (m_slapd.state() != QProcess::Running)
                    break;
                if (accepts(tlsPort) && accepts(plainPort))
                    return true;
                QTest::qWait(100);
            }
            if (m_slapd.state() == QProcess::Running)
                return fail(QStringLiteral("slapd não abriu as portas"));
            said = QString::fromUtf8(m_slapd.readAll());
        }
        return fail(QStringLiteral("slapd parou: ") + said);
    }

    ~SlapdFixture()
    {
        if (m_slapd.state() != QProcess::NotRunning) {
            m_slapd.terminate();
            if (!m_slapd.waitForFinished(10'000))
                m_slapd.kill();
            m_slapd.waitForFinished();
        }
    }

    QString path(const QString &name) const { return m_folder.filePath(name); }
    QString tlsUrl() const { return QStringLiteral("ldaps://127.0.0.1:%1").arg(tlsPort); }
    QString plainUrl() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(plainPort); }

    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    quint16 tlsPort = 0;
    quint16 plainPort = 0;
    QString problem;

private:
    bool fail(const QString &why)
    {
        problem = why;
        return false;
    }
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60'000) || process.exitCode() != 0)
            return fail(program + u' ' + arguments.join(u' ') + u'\n' +
                        QString::fromUtf8(process.readAll()));
        return true;
    }
    static bool accepts(quint16 port)
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(1000);
    }

    QTemporaryDir m_folder;
    QProcess m_slapd;
};
