#pragma once

#include "db/callstore.h"

#include <memory>
#include <QTemporaryDir>

// A calls store of its own in a temporary folder, with a connection name of its own.
struct TemporaryStore
{
    QTemporaryDir folder;
    StoreConfig config;
    std::unique_ptr<CallStore> store;

    explicit TemporaryStore(int busyTimeoutMs = 5000)
    {
        config.database = folder.filePath(QStringLiteral("dados/Mev.sqlite"));
        config.busyTimeoutMs = busyTimeoutMs;
        store = std::make_unique<CallStore>(config, connectionName());
    }

    static QString connectionName()
    {
        static int next = 0;
        return QStringLiteral("test-%1").arg(++next);
    }
};
