#pragma once

#include "settings/directorysettings.h"
#include "store/portalusers.h"

#include <atomic>
#include <optional>
#include <QByteArray>
#include <QString>

// Logs people in against the directory (LDAP or Active Directory) over TLS whose certificate is
// verified: their password is checked by a bind as them and never kept; their role, departments
// and extensions are read from the directory at each login. A directory that is down, slow or
// refuses lets no one in, and no login waits on it longer than the settings' timeout.
class DirectoryLogin
{
public:
    // Logins checked against the directory at once; more are told to try again, so that a
    // directory that hangs keeps the portal's workers for its other pages.
    static constexpr int kAtOnce = 2;
    static constexpr qsizetype kLongestLogin = 256;

    // Refuses (Failure) settings that cannot find a person or give a role, and a service
    // password file others may read.
    explicit DirectoryLogin(const DirectorySettings &settings);

    struct Outcome
    {
        std::optional<PortalUser> user;
        QString why;              // for the audit, when refused
        bool unavailable = false; // the directory did not answer, not the person's fault
    };
    Outcome authenticate(const QString &login, const QByteArray &password);

    // The login as a value inside a DN (RFC 4514) and inside a filter (RFC 4515).
    static QString escapedDnValue(const QString &value);
    static QString escapedFilterValue(const QString &value);

private:
    Outcome checked(const QString &login, const QByteArray &password);

    DirectorySettings m_settings;
    QByteArray m_servicePassword;
    std::atomic<int> m_checking = 0;
};
