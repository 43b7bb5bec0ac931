#pragma once

#include "settings/appsettings.h"

#include <functional>
#include <QString>

// The test message: one mail through the queue, sent now, with the server's answer. The
// command line's --send-test-mail and the settings window's "Testar e-mail" send the same.
struct TestMailOutcome
{
    bool sent = false;
    QString said; // what the operator reads: sent and the server's answer, or why not
};

// Kept in the store's mail queue like any other message, so that its answer is on record; the
// store is opened on a connection of this name (one per thread). Throws Failure.
// `abandon`, asked about once a second while the server is awaited, gives the send up.
TestMailOutcome sendTestMail(const AppSettings &settings, const QString &address,
                             const QString &connectionName = QStringLiteral("Mev"),
                             const std::function<bool()> &abandon = {});
