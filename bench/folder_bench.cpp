// A folder of 20,000 files of call records, all read, left idle: the share of a core the folder
// input takes while nothing changes, then how soon a record appended to one of the files is
// read. An argument gives another number of files. Prints figures; asserts nothing.
#include "benchclock.h"
#include "input/folder/folderinput.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

namespace {

// Counts what it is given; keeps nothing.
class CountingSink : public RecordSink
{
public:
    bool takeFileChunk(const FileChunk &chunk) override
    {
        records += RecordEnd::cr().countIn(chunk.records);
        return true;
    }
    QList<FileProgress> fileProgress() override { return {}; }

    qint64 records = 0;
};

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void waitFor(const CountingSink &sink, qint64 records)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (sink.records >= records)
            loop.quit();
    });
    check.start(1);
    if (sink.records < records)
        loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QByteArray(argv[1]).toInt() : 20'000;
    QTemporaryDir folder;
    const QByteArray record = "26/12/16 10:00 00:01:00 2001 011 912345678\r";
    for (int i = 0; i < files; ++i) {
        QFile file(QDir(folder.path()).filePath(QStringLiteral("cdr_%1").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size())
            return 1;
    }
    CountingSink sink;
    FolderInput input(sink, RecordEnd::cr());
    input.applySettings({folder.path(), QStringLiteral("cdr_*")});
    const double firstRead = milliseconds([&] {
        input.open();
        waitFor(sink, files);
    });
    std::printf("folder_bench: %d files read in %.0f ms\n", files, firstRead);

    constexpr int kIdleMs = 10'000;
    const double before = cpuSeconds();
    runFor(kIdleMs);
    const double idle = cpuSeconds() - before;
    std::printf("folder_bench: idle for %d s: %.3f s of CPU, %.2f%% of a core (target under 2%%)\n",
                kIdleMs / 1000, idle, 100.0 * idle / (kIdleMs / 1000.0));

    QFile last(QDir(folder.path()).filePath(QStringLiteral("cdr_%1").arg(files / 2)));
    if (!last.open(QIODevice::Append) || last.write(record) != record.size())
        return 1;
    last.close();
    const double seen = milliseconds([&] { waitFor(sink, files + 1); });
    std::printf("folder_bench: a record appended to one file read after %.0f ms\n", seen);
    return 0;
}
