/*
 * Counts requests into fixed per-page counters and writes them, with the store's figures, as one
 * text. The constructor lays out the pages and the index countRequest looks up; after that only a
 * page's atomics change, so requests can be counted while text() reads. text() takes no snapshot
 * of them and has to allow for what moves between two reads. Station gauges come from the figures
 * passed in, station counters from m_storeCounters.
 */
#include "portalmetrics.h"

#include <algorithm>
#include <QLocale>

namespace {

// The format wants these two lines before a metric's samples, so callers write them once and then
// the lines of the same name.
void family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Writes the fewest digits that read back as the same double: 0.025 stays 0.025 and 10.0 becomes
// 10. A bound written another way in le would make another series.
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Repeated paths are skipped, or two pages would write the same label. Each Page is on the heap
// because m_byPath keeps plain pointers, which must hold while the vector grows, and because
// atomics cannot be moved.
PortalMetrics::PortalMetrics(const QStringList &pages)
{
    for (const QString &path : pages) {
        if (m_byPath.contains(path))
            continue;
        m_pages.push_back(std::make_unique<Page>());
        m_pages.back()->name = path;
        m_byPath.insert(path, m_pages.back().get());
    }
    // Left out of m_byPath and reached as m_pages.back(), so no page may be added after it. It
    // exists even when `pages` is empty.
    m_pages.push_back(std::make_unique<Page>());
    m_pages.back()->name = QStringLiteral("outra");
}

void PortalMetrics::countRequest(const QString &path, std::chrono::nanoseconds took)
{
    Page *page = m_byPath.value(path, m_pages.back().get());
    const double seconds = std::chrono::duration<double>(took).count();
    // Finds the first bound not below the time, as le means less than or equal: 30 ms goes to
    // 0.05, and so does exactly 0.05 s. Above 10 s no bucket is touched and the request shows in
    // +Inf through the count.
    const auto bucket = std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds);
    if (bucket != kBuckets.end())
        page->buckets[std::size_t(bucket - kBuckets.begin())].fetch_add(1,
                                                                        std::memory_order_relaxed);
    // A negative time adds zero; cast to unsigned it would wrap to a huge sum.
    page->nanoseconds.fetch_add(quint64(std::max<qint64>(0, took.count())),
                                std::memory_order_relaxed);
    page->count.fetch_add(1, std::memory_order_relaxed);
}

QByteArray PortalMetrics::labelValue(const QString &value)
{
    QByteArray escaped;
    // Going byte by byte works in UTF-8: the bytes of an accented letter are all above 127 and
    // cannot match these ASCII characters.
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

QByteArray PortalMetrics::text(const StoreFigures &figures, const QDateTime &now) const
{
    QByteArray out;
    // A station whose value comes back empty gets no line, while the metric's heading is still
    // written.
    const auto perStation = [&](const char *name, const char *type, const char *help,
                                const auto &value) {
        family(out, name, type, help);
        for (const StoreFigures::Station &station : figures.stations) {
            if (const std::optional<QByteArray> written = value(station))
                out += QByteArray(name) + "{estacao=\"" + labelValue(station.estacao) + "\"} " +
                       *written + '\n';
        }
    };
    // Counters go on from what the portal counted, whether or not the store can be read now.
    const std::map<QString, StoreCounters::Counts> counted = m_storeCounters.counted();
    const auto counter = [&](const char *name, const char *help,
                             qint64 StoreCounters::Counts::*of) {
        family(out, name, "counter", help);
        for (const auto &[estacao, counts] : counted)
            out += QByteArray(name) + "{estacao=\"" + labelValue(estacao) + "\"} " +
                   QByteArray::number(counts.*of) + '\n';
    };
    counter("bilhetador_chamadas_gravadas_total",
            "Chamadas guardadas no armazenamento desde que o portal começou, por estação.",
            &StoreCounters::Counts::calls);
    counter("bilhetador_linhas_rejeitadas_total",
            "Linhas recebidas que não foram lidas como chamada, guardadas desde que o portal "
            "começou, por estação.",
            &StoreCounters::Counts::rejected);
    perStation("bilhetador_chamadas_armazenadas", "gauge",
               "Chamadas no armazenamento agora, por estação (um expurgo as diminui).",
               [](const StoreFigures::Station &station) -> std::optional<QByteArray> {
                   return QByteArray::number(station.calls);
               });
    perStation("bilhetador_linhas_rejeitadas_armazenadas", "gauge",
               "Linhas rejeitadas no armazenamento agora, por estação (um expurgo as diminui).",
               [](const StoreFigures::Station &station) -> std::optional<QByteArray> {
                   return QByteArray::number(station.rejected);
               });
    perStation("bilhetador_ultimo_registro_idade_segundos", "gauge",
               "Segundos desde o último registro recebido pela captura de cada estação.",
               [&](const StoreFigures::Station &station) -> std::optional<QByteArray> {
                   // Without a record there is no age, and a zero would read as one just received.
                   // From 10:00:00 to 10:01:30 the line says 90.
                   if (!station.lastRecord.isValid())
                       return std::nullopt;
                   return QByteArray::number(station.lastRecord.secsTo(now));
               });
    const std::pair<const char *, const char *> gauges[] = {
        {"bilhetador_correio_fila", "E-mails esperando envio."},
        {"bilhetador_correio_falhas", "E-mails que não puderam ser enviados."},
        {"bilhetador_webhooks_fila", "Entregas ao webhook esperando envio."},
        {"bilhetador_webhooks_falhas", "Entregas ao webhook que não puderam ser feitas."},
    };
    // Paired with `gauges` by position, so both lists must keep the same order and length.
    const qint64 values[] = {figures.mailPending, figures.mailFailed, figures.webhooksPending,
                             figures.webhooksFailed};
    for (std::size_t i = 0; i < std::size(gauges); ++i) {
        family(out, gauges[i].first, "gauge", gauges[i].second);
        out += QByteArray(gauges[i].first) + ' ' + QByteArray::number(values[i]) + '\n';
    }
    // The mail and webhook gauges are written whatever `read` says; this line tells whether they
    // come from the present reading.
    family(out, "bilhetador_armazenamento_lido", "gauge",
           "1 quando o armazenamento pôde ser lido nesta coleta; 0 quando não.");
    out += QByteArray("bilhetador_armazenamento_lido ") + (figures.read ? "1" : "0") + '\n';
    family(out, "bilhetador_erros_armazenamento_total", "counter",
           "Falhas do armazenamento encontradas pelo portal.");
    out += "bilhetador_erros_armazenamento_total " +
           QByteArray::number(m_storeErrors.load(std::memory_order_relaxed)) + '\n';
    family(out, "bilhetador_portal_pedidos_segundos", "histogram",
           "Pedidos atendidos pelo portal, por página, e quanto tempo levaram.");
    for (const auto &page : m_pages) {
        const QByteArray name = "bilhetador_portal_pedidos_segundos";
        const QByteArray label = "pagina=\"" + labelValue(page->name) + '"';
        // The buckets are read before the count, and the count is at least their sum: a request
        // counted while this is written never leaves a bucket above +Inf.
        quint64 cumulative = 0;
        // A stored bucket holds only its own requests, but the format wants running sums: 2, 0 and
        // 1 are written as 2, 2 and 3.
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            cumulative += page->buckets[i].load(std::memory_order_relaxed);
            out += name + "_bucket{" + label + ",le=\"" + number(kBuckets[i]) + "\"} " +
                   QByteArray::number(cumulative) + '\n';
        }
        // countRequest adds to the bucket before the count, so a sum of 3 can meet a count of 2,
        // and 3 is written. +Inf and _count share this value because a histogram needs them equal.
        const quint64 count = std::max(cumulative, page->count.load(std::memory_order_relaxed));
        out += name + "_bucket{" + label + ",le=\"+Inf\"} " + QByteArray::number(count) + '\n';
        out += name + "_sum{" + label + "} " +
               number(double(page->nanoseconds.load(std::memory_order_relaxed)) / 1e9) + '\n';
        out += name + "_count{" + label + "} " + QByteArray::number(count) + '\n';
    }
    return out;
}
