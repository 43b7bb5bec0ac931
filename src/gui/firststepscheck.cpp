/*
 * Tries a record layout on real lines before any settings are written, fed either from the start
 * of a sample file or from what a live link delivers within a time limit. Both ways build a
 * LayoutCheck from the answers so far, feed it bytes, then print its finishing and summary lines
 * in the output box. A live test also appends the raw bytes to the reception journal and keeps in
 * memory those it could not write. Starting either test first stops the one running, so link,
 * check and journal belong to one test at a time.
 */
#include "firststeps.h"

#include "capture/layoutcheck.h"
#include "capture/rawjournal.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "input/makelink.h"
#include "showerror.h"

#include <QDate>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

std::unique_ptr<LayoutCheck> FirstSteps::newCheck(const AppSettings &chosen)
{
    return std::make_unique<LayoutCheck>(chosen.input.recordLayout(chosen.layoutDirectory),
                                         chosen.regional);
}

QString FirstSteps::testOutput() const
{
    return m_output->toPlainText();
}

void FirstSteps::showLines(const QStringList &lines)
{
    for (const QString &line : lines)
        m_output->appendPlainText(line);
}

void FirstSteps::checkSample(const QString &path)
{
    // The running test prints its last lines as it stops, so the box is cleared after this and not
    // before.
    stopListening();
    m_output->clear();
    guarded(this, [&] {
        QFile sample(path);
        if (!sample.open(QIODevice::ReadOnly)) {
            throw Failure(QStringLiteral("Não foi possível ler a amostra %1: %2")
                              .arg(path, systemReason(sample.errorString())));
        }
        const auto check = newCheck(chosenSettings());
        // At most 1024 * 1024 = 1,048,576 bytes are decoded; a longer sample is cut there, even in
        // the middle of a record.
        showLines(check->feed(sample.read(1024 * 1024)));
        showLines(check->finish());
        showLines(check->summary());
    });
}

void FirstSteps::listen(int seconds)
{
    stopListening();
    m_output->clear();
    guarded(this, [&] {
        const AppSettings chosen = chosenSettings();
        auto check = newCheck(chosen);
        std::unique_ptr<CallLink> link =
            makeLink(chosen.input, chosen.input.recordLayout(chosen.layoutDirectory).recordEnd);
        connect(link.get(), &CallLink::records, this, [this](const QByteArray &bytes) {
            keepHeard(bytes);
            if (m_check)
                showLines(m_check->feed(bytes));
        });
        connect(link.get(), &CallLink::notice, this,
                [this](const QString &message) { showLines({message}); });
        auto journal = std::make_unique<RawJournal>(chosen.journalDirectory());
        // Journal, check and link are locals until the link is open: a Failure up to here leaves
        // the members empty, and no test counts as running.
        link->open();
        m_journal = std::move(journal);
        m_journaled = 0;
        m_journalFailed = false;
        m_check = std::move(check);
        m_link = std::move(link);
        m_listen->setText(QStringLiteral("Parar"));
        showLines(
            {QStringLiteral("Escutando %1 por %2 segundos...").arg(m_link->origin()).arg(seconds)});
        m_listenTimer->start(seconds * 1000);
    });
}

void FirstSteps::stopListening()
{
    m_listenTimer->stop();
    if (m_link) {
        // What the link has received is heard, and journaled, before it closes.
        if (m_link->connected())
            m_link->drain();
        m_link->close();
        m_link.reset();
    }
    // Bytes drained from the link come through its records handler, which uses m_check and
    // m_journal, so both are let go only after the link.
    if (m_check) {
        showLines(m_check->finish());
        showLines(m_check->summary());
        m_check.reset();
    }
    if (m_journal) {
        showLines(journalSummary());
        m_journal.reset();
    }
    m_listen->setText(QStringLiteral("Escutar a central por um minuto"));
}

// An exchange that prints each record once does not print again what the test heard: it goes to
// the journal capture reads when it starts, as everything capture hears does, in order.
void FirstSteps::keepHeard(const QByteArray &bytes)
{
    if (!m_journal)
        return;
    // New bytes go behind those still waiting, which keeps the order heard: if 100 bytes failed
    // and 50 arrive, the next append gets all 150.
    m_unjournaled += bytes;
    if (m_unjournaled.isEmpty())
        return;
    try {
        m_journal->append(m_unjournaled, QDate::currentDate());
    } catch (const Failure &error) {
        // The failure is told once per test; listen() clears the flag.
        if (!m_journalFailed) {
            showLines({error.message() +
                       QStringLiteral(". O que o teste ouve espera na memória até poder ser "
                                      "gravado.")});
        }
        m_journalFailed = true;
        return;
    }
    m_journaled += m_unjournaled.size();
    m_unjournaled.clear();
}

QStringList FirstSteps::journalSummary()
{
    QStringList lines;
    // An empty call adds nothing and tries the waiting bytes one last time.
    if (!m_unjournaled.isEmpty())
        keepHeard({});
    if (!m_unjournaled.isEmpty()) {
        lines << QStringLiteral("%1 bytes ouvidos no teste não puderam ir para o diário de "
                                "recepção (%2) e não serão gravados.")
                     .arg(m_unjournaled.size())
                     .arg(m_journal->directory());
        // Emptied so that the next test does not write these bytes into its own journal.
        m_unjournaled.clear();
    }
    if (m_journaled > 0) {
        lines << QStringLiteral("As chamadas ouvidas serão gravadas quando a captura começar: "
                                "estão no diário de recepção, %1.")
                     .arg(m_journal->directory());
    }
    return lines;
}
