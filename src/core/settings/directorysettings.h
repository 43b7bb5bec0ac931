#pragma once

#include <QString>

// [Web] ldap…: the directory (LDAP or Active Directory) whose people may log in to the portal.
// A person is found by a DN made from `bindDn` with the login in place of {login}, or, with
// `searchBase`, by `searchFilter` run as the service account. The role comes from the groups
// the person is a member of; a manager's departments are the names (cn) of the groups under
// `departmentBase` the person is in.
struct DirectorySettings
{
    QString url;        // ldaps://host[:port], or ldap://host[:port] with StartTLS; empty: none
    QString caFile;     // the certificate authorities trusted for the directory (PEM)
    QString bindDn;     // "uid={login},ou=pessoas,dc=empresa,dc=com,dc=br"
    QString searchBase; // with searchFilter and the service account, in place of bindDn
    QString searchFilter = QStringLiteral("(uid={login})");
    QString serviceDn;
    QString servicePasswordFile; // readable by its owner only
    QString adminGroup;          // a group's DN for each role
    QString managerGroup;
    QString userGroup;
    QString departmentBase; // the groups of departments, each named by its cn
    QString memberAttribute = QStringLiteral("member");
    QString extensionAttribute = QStringLiteral("telephoneNumber"); // a user's extensions
    int timeoutSeconds = 5;

    bool configured() const { return !url.isEmpty(); }
};
