#pragma once

#include "store/storeconfig.h"

#include <QWidget>

class CallStore;
class DepartmentsPage;
class DirectoryPage;
class PortalUsersPage;
class StoreWatcher;

// "Usuários": the users and the extensions that reports name, the departments with their managers
// and budgets, the web portal's people, kept up to
// date with what other desks change, and the import of an older installation's tables.
class UsersWindow : public QWidget
{
    Q_OBJECT
public:
    UsersWindow(CallStore &store, const StoreConfig &config, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void importOldTables();

    StoreConfig m_config;
    DirectoryPage *m_users;
    DirectoryPage *m_extensions;
    DepartmentsPage *m_departments;
    PortalUsersPage *m_portal;
    StoreWatcher *m_watcher;
};
