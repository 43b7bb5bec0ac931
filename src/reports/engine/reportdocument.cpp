/*
 * Sends finished pages to a paged device, a PDF or a saved file, and reads saved files back. Both
 * PDF functions end in the same painting loop, which relies on each page to scale itself to the
 * device. Saving and loading mirror each other: a format number, a page count, then the pages,
 * under one fixed stream version. Failures are thrown as Failure with a message for the user.
 */
#include "engine/reportdocument.h"

#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// QDataStream writes big-endian by default, so the number's four bytes stand in the file as these
// letters. Saving uses only the second format; loading accepts both.
constexpr quint32 kFirstFormat = 0x42524c31; // "BRL1"
constexpr quint32 kMagic = 0x42524c32;       // "BRL2": texts may be condensed

} // namespace

void paintPages(const ReportPages &pages, QPagedPaintDevice &device)
{
    QPainter painter;
    if (!painter.begin(&device))
        throw Failure(QStringLiteral("Não foi possível começar a impressão do relatório"));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The device already has its first page once painting begins, so three pages need two
        // calls.
        if (i > 0)
            device.newPage();
        pages[i].paint(painter);
    }
    painter.end();
}

void writePdf(const ReportPages &pages, QIODevice &device)
{
    QPdfWriter pdf(&device);
    // ReportPage::paint reads this resolution back from the device: 25.4 mm become 1200 units.
    pdf.setResolution(1200);
    // No device margins: the boxes are measured from the paper's corner and already include the
    // layout's margins.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    pdf.setCreator(QStringLiteral("Bilhetador"));
    paintPages(pages, pdf);
}

void writePdf(const ReportPages &pages, const QString &file)
{
    auto failed = [&](const QString &reason) {
        return Failure(QStringLiteral("Não foi possível gravar o PDF %1: %2").arg(file, reason));
    };
    // Checked before opening, so that these two cases get a message of their own.
    const QFileInfo target(file);
    if (target.isDir())
        throw failed(QStringLiteral("é uma pasta"));
    if (!target.absoluteDir().exists())
        throw failed(QStringLiteral("a pasta %1 não existe").arg(target.absolutePath()));
    OutputFile out(file);
    if (!out.open())
        throw failed(systemReason(out.errorString()));
    writePdf(pages, out.device());
    // Reached only when painting did not throw, and after the PDF writer has been destroyed.
    if (!out.commit())
        throw failed(systemReason(out.errorString()));
}

void saveReport(const ReportPages &pages, const QString &file)
{
    // Written beside the file and put in its place only when whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Não foi possível gravar %1: %2")
                          .arg(file, systemReason(out.errorString())));
    QDataStream stream(&out);
    // Fixes how strings, rectangles and numbers are encoded, whichever Qt runs; loadReport must
    // set the same version.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << kMagic << quint32(pages.size());
    for (const ReportPage &page : pages)
        writePage(stream, page);
    // After a stream error commit is not called, and QSaveFile then drops what was written and
    // leaves an earlier file as it was.
    if (stream.status() != QDataStream::Ok || !out.commit())
        throw Failure(QStringLiteral("Não foi possível gravar %1: %2")
                          .arg(file, systemReason(out.errorString())));
}

ReportPages loadReport(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Não foi possível abrir %1: %2").arg(file, in.errorString()));
    QDataStream stream(&in);
    stream.setVersion(QDataStream::Qt_6_4);
    // An empty file leaves this at 0, so it is refused as not being a report.
    quint32 magic = 0;
    quint32 count = 0;
    stream >> magic >> count;
    if (magic != kMagic && magic != kFirstFormat)
        throw Failure(QStringLiteral("%1 não é um relatório salvo pelo Bilhetador").arg(file));
    ReportPages pages;
    // The count comes from the file, so nothing is reserved for it, and a count larger than the
    // data ends at the first failed read.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i)
        pages.push_back(readPage(stream, magic == kMagic));
    // A report cut short is refused whole; the pages read so far are not returned.
    if (stream.status() != QDataStream::Ok)
        throw Failure(QStringLiteral("O relatório %1 está incompleto ou danificado").arg(file));
    return pages;
}
