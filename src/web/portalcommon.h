#pragma once

// What the portal's own files share of its answers.
#include "httpserver.h"
#include "store/portalusers.h"

#include <QByteArray>
#include <QString>

inline const QByteArray kSessionCookie = "bilhetador_sessao";
inline const QByteArray kLoginCookie = "bilhetador_entrada";

HttpResponse redirect(const QByteArray &to);
// A person's scope as the audit writes it.
QString scopeText(const PortalUser &user);
