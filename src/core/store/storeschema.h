#pragma once

#include <QString>

class CallStore;

// The store's tables: a new store gets them all, an older one the steps from its version on,
// every row kept.
class StoreSchema
{
public:
    static constexpr int kVersion = 28;

    explicit StoreSchema(CallStore &store) : m_store(store) {}

    // On the store's open connection, before any other statement.
    void ensure();
    int version();

private:
    // Calls stored before durations were kept in seconds get theirs.
    void fillDurationSeconds();
    // Calls stored before their other party was kept in one form get it, by the site's plan.
    void fillContactNumbers();
    void run(const QString &statement);

    CallStore &m_store;
};
