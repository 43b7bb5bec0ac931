#include "portal.h"

#include "store/portalusers.h"

// Who a login and password are: the portal's own users first, then the directory.

DirectoryLogin::Outcome Portal::checkedLogin(const QString &login, const QByteArray &password)
{
    PortalUsers users(store());
    if (std::optional<PortalUser> user = users.authenticate(login, password))
        return {std::move(user), {}, false};
    if (!m_directory)
        return {};
    // A login the portal holds is that person's, whatever the directory says of the same name.
    for (const PortalUser &held : users.list()) {
        if (held.login.compare(login, Qt::CaseInsensitive) == 0)
            return {};
    }
    return m_directory->authenticate(login, password);
}
