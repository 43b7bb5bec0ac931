#pragma once

#include <QWidget>

class CallStore;
class QTableWidget;

// The web portal's people: who may log in, with which role, and which calls each sees. Added
// and removed here as with bilhetador --web-user, and recorded in the audit the same way.
class PortalUsersPage : public QWidget
{
    Q_OBJECT
public:
    explicit PortalUsersPage(CallStore &store, QWidget *parent = nullptr);

    void reload();

private:
    void addPerson();
    void removePerson();

    CallStore &m_store;
    QTableWidget *m_table;
};
