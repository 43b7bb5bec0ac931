#include "portal.h"

#include "common/failure.h"
#include "peeraddress.h"

// /metrics: for the addresses of [Web] metricsFrom only, with or without the store.

HttpResponse Portal::metricsAnswer(const HttpRequest &request)
{
    if (!isTrusted(m_settings.web.metricsFrom, unmappedAddress(QHostAddress(request.peer))))
        return withSecurity({403, "text/plain; charset=utf-8", "Acesso negado.\n", {}});
    if (request.method != u"GET")
        return withSecurity({405, "text/plain; charset=utf-8", "Método não aceito.\n", {}});
    // The portal's own counts are worth reading when the store is not.
    StoreFigures figures;
    try {
        figures = m_metrics.readStore(
            [this] { return m_storeFigures.read(store(), QDate::currentDate()); });
    } catch (const Failure &) {
        m_metrics.countStoreError();
        figures.read = false;
    }
    return withSecurity({200,
                         PortalMetrics::kContentType,
                         m_metrics.text(figures, QDateTime::currentDateTime()),
                         {}});
}
