/*
 * Tries a record layout on a sample file and prints what the check finds, or lists the built-in
 * layouts with name and exchange separated by a tab. Findings go to stdout as each piece is read,
 * complaints to stderr.
 */
#include "commands.h"

#include "capture/layoutcheck.h"
#include "common/failure.h"
#include "common/systemerror.h"
#include "record/layoutfile.h"

#include <cstdio>
#include <QFile>

namespace {

void print(const QString &text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
}

void print(const QStringList &lines)
{
    for (const QString &line : lines)
        print(line);
}

} // namespace

int runCheckLayout(const CommandLine &commandLine)
{
    const auto settings = commandSettings(commandLine);
    if (!settings)
        return 2;
    RecordLayout layout;
    try {
        // The layout name from the command line replaces the configured one on a copy; the other
        // input settings stay as configured. A Failure here counts as a configuration error,
        // status 2, while an unreadable sample gives 1.
        InputSettings input = settings->input;
        input.layout = commandLine.layoutName;
        layout = input.recordLayout(settings->layoutDirectory);
    } catch (const Failure &error) {
        return complain(error.message(), 2);
    }
    QFile sample(commandLine.layoutSample);
    if (!sample.open(QIODevice::ReadOnly)) {
        return complain(QStringLiteral("Não foi possível ler a amostra %1: %2.")
                            .arg(commandLine.layoutSample, systemReason(sample.errorString())),
                        1);
    }
    LayoutCheck check(layout, settings->regional);
    // A piece at a time, each described as it is read: a sample of a year of calls is
    // hundreds of megabytes.
    constexpr qint64 kPiece = 64 * 1024;
    for (QByteArray piece = sample.read(kPiece); !piece.isEmpty(); piece = sample.read(kPiece))
        print(check.feed(piece));
    // read() returns an empty array both at the end of the file and on an error, so the loop ends
    // the same way for either. Without this test a sample cut short would get a summary as if it
    // were whole.
    if (sample.error() != QFileDevice::NoError) {
        return complain(QStringLiteral("Não foi possível ler a amostra %1: %2.")
                            .arg(commandLine.layoutSample, systemReason(sample.errorString())),
                        1);
    }
    print(check.finish());
    print(check.summary());
    return 0;
}

int runListLayouts()
{
    for (const RecordLayout &layout : builtInLayouts())
        print(layout.name + u'\t' + layout.exchange);
    return 0;
}
