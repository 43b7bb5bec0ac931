#include "files/callworkbook.h"

#include "call/duration.h"
#include "common/failure.h"
#include "common/outputfile.h"
#include "common/systemerror.h"
#include "files/callexport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

// How each of the export's columns is typed; any other is text.
enum class Kind { Text, Integer, Date, Time, Duration, Money };

Kind kindOf(const QString &column)
{
    static const std::pair<QStringView, Kind> kKinds[] = {
        {u"Cod", Kind::Integer},      {u"Data_Final", Kind::Date}, {u"Hora_Final", Kind::Time},
        {u"Duracao", Kind::Duration}, {u"Custo", Kind::Money},     {u"Atendida", Kind::Integer},
        {u"Toque", Kind::Integer},    {u"Secreta", Kind::Integer},
    };
    for (const auto &[name, kind] : kKinds) {
        if (name == column)
            return kind;
    }
    return Kind::Text;
}

// A number as the CSV writes it, its decimal a comma.
std::optional<double> numberOf(QString text)
{
    bool number = false;
    const double value = text.replace(u',', u'.').toDouble(&number);
    return number ? std::optional(value) : std::nullopt;
}

// Excel counts days from 1899-12-30 and keeps a time as the fraction of a day.
constexpr double kSecondsPerDay = 86'400.0;
const QDate kExcelEpoch(1899, 12, 30);

// What the library's failures mean to the operator; a failing disk is said from errno instead.
QString workbookReason(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        return QStringLiteral("falta memória");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("o arquivo temporário da planilha não pôde ser usado");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("um campo passa dos 32.767 caracteres que uma célula leva; use a "
                              "planilha CSV, que o leva inteiro");
    default:
        return QStringLiteral("a biblioteca de planilhas falhou (erro %1)").arg(int(error));
    }
}

// The workbook's zip, written by the library into memory and copied to the disk by this program:
// a disk that fails (full, a file too large) is said in Portuguese, and the library, which would
// print its own lines on stderr, never meets it.
class ZipInMemory
{
public:
    ZipInMemory() : m_descriptor(::memfd_create("planilha", MFD_CLOEXEC)) {}
    ~ZipInMemory()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    ZipInMemory(const ZipInMemory &) = delete;
    ZipInMemory &operator=(const ZipInMemory &) = delete;

    bool isValid() const { return m_descriptor >= 0; }
    // Where the library opens it.
    QByteArray path() const { return "/proc/self/fd/" + QByteArray::number(m_descriptor); }
    // Returns 0, or the errno of what failed.
    int copyTo(const QByteArray &file) const
    {
        const int target = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (target < 0)
            return errno;
        int failure = 0;
        char buffer[64 * 1024];
        for (off_t at = 0; failure == 0;) {
            const ssize_t got = ::pread(m_descriptor, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                failure = got < 0 ? errno : 0;
                break;
            }
            at += got;
            for (ssize_t done = 0; done < got && failure == 0;) {
                const ssize_t put = ::write(target, buffer + done, std::size_t(got - done));
                if (put >= 0)
                    done += put;
                else if (errno != EINTR)
                    failure = errno;
            }
        }
        if (::close(target) != 0 && failure == 0)
            failure = errno;
        return failure;
    }

private:
    int m_descriptor;
};

struct Workbook
{
    lxw_workbook *book = nullptr;
    ~Workbook()
    {
        // One given up on is freed without writing it.
        if (book)
            lxw_workbook_free(book);
    }
};

} // namespace

qint64 CallWorkbook::write(CallQuery &query, const QString &path, const QString &target)
{
    auto failed = [&](const QString &reason) {
        return Failure(QStringLiteral("Não foi possível gravar %1: %2.").arg(target, reason));
    };
    const QByteArray file = QFile::encodeName(path);
    QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const ZipInMemory zip;
    if (!zip.isValid())
        throw failed(systemReason(errno));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // a row at a time, whatever the number of calls
    options.tmpdir = folder.data();
    Workbook workbook{workbook_new_opt(zip.path().constData(), &options)};
    if (!workbook.book)
        throw failed(QStringLiteral("a planilha não pôde ser criada"));
    lxw_workbook *book = workbook.book;
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Chamadas");
    lxw_format *heading = workbook_add_format(book);
    format_set_bold(heading);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format *time = workbook_add_format(book);
    format_set_num_format(time, "hh:mm:ss");
    lxw_format *duration = workbook_add_format(book);
    format_set_num_format(duration, "[h]:mm:ss");
    // Excel's codes are written with its own separators, comma for thousands, point for
    // decimals; 0x416 is Portuguese (Brazil), whose separators Excel then shows.
    lxw_format *money = workbook_add_format(book);
    format_set_num_format(money, "[$R$-416] #,##0.00");
    lxw_format *durationTotal = workbook_add_format(book);
    format_set_num_format(durationTotal, "[h]:mm:ss");
    format_set_bold(durationTotal);
    lxw_format *moneyTotal = workbook_add_format(book);
    format_set_num_format(moneyTotal, "[$R$-416] #,##0.00");
    format_set_bold(moneyTotal);

    const QStringList header = callExportHeader();
    QList<Kind> kinds;
    for (int column = 0; column < header.size(); ++column) {
        kinds << kindOf(header[column]);
        worksheet_write_string(sheet, 0, lxw_col_t(column), header[column].toUtf8().constData(),
                               heading);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error error = LXW_NO_ERROR;
    lxw_row_t row = 0;
    double seconds = 0;
    double reais = 0;
    query.forEach([&](const QueriedCall &queried) {
        if (row >= kLargestCalls) {
            throw failed(QStringLiteral("uma planilha .xlsx leva até %1 chamadas; estreite a "
                                        "consulta ou use a planilha CSV, que leva todas")
                             .arg(kLargestCalls));
        }
        ++row;
        const QStringList fields = callExportFields(queried);
        for (int column = 0; column < fields.size() && error == LXW_NO_ERROR; ++column) {
            const QString &field = fields[column];
            const lxw_col_t at = lxw_col_t(column);
            if (field.isEmpty())
                continue;
            switch (kinds[column]) {
            case Kind::Integer:
                if (const std::optional<double> number = numberOf(field)) {
                    error = worksheet_write_number(sheet, row, at, *number, nullptr);
                    continue;
                }
                break;
            case Kind::Date:
                if (const QDate day = QDate::fromString(field, QStringLiteral("dd/MM/yyyy"));
                    day.isValid()) {
                    error = worksheet_write_number(sheet, row, at, double(kExcelEpoch.daysTo(day)),
                                                   date);
                    continue;
                }
                break;
            case Kind::Time:
                if (const QTime hour = QTime::fromString(field, QStringLiteral("HH:mm:ss"));
                    hour.isValid()) {
                    error = worksheet_write_number(
                        sheet, row, at, hour.msecsSinceStartOfDay() / 1000.0 / kSecondsPerDay,
                        time);
                    continue;
                }
                break;
            case Kind::Duration:
                if (const std::optional<int> length = durationSeconds(field)) {
                    seconds += *length;
                    error =
                        worksheet_write_number(sheet, row, at, *length / kSecondsPerDay, duration);
                    continue;
                }
                break;
            case Kind::Money:
                if (const std::optional<double> value = numberOf(field)) {
                    reais += *value;
                    error = worksheet_write_number(sheet, row, at, *value, money);
                    continue;
                }
                break;
            case Kind::Text:
                break;
            }
            // Written as a string, text is never taken for a formula, whatever it begins with.
            error = worksheet_write_string(sheet, row, at, field.toUtf8().constData(), nullptr);
        }
        if (error != LXW_NO_ERROR)
            throw failed(workbookReason(error));
    });
    const lxw_row_t totals = row + 1;
    worksheet_write_string(sheet, totals, 0, "Total", heading);
    for (int column = 0; column < header.size(); ++column) {
        const bool isDuration = kinds[column] == Kind::Duration;
        if (!isDuration && kinds[column] != Kind::Money)
            continue;
        char name[16] = {};
        lxw_col_to_name(name, lxw_col_t(column), LXW_FALSE);
        const QByteArray formula = QStringLiteral("=SUM(%1%2:%1%3)")
                                       .arg(QString::fromLatin1(name))
                                       .arg(2)
                                       .arg(totals)
                                       .toLatin1();
        worksheet_write_formula_num(sheet, totals, lxw_col_t(column), formula.constData(),
                                    isDuration ? durationTotal : moneyTotal,
                                    isDuration ? seconds / kSecondsPerDay
                                               : std::round(reais * 100) / 100);
    }
    errno = 0;
    if (const lxw_error closed = workbook_close(std::exchange(workbook.book, nullptr));
        closed != LXW_NO_ERROR) {
        const int reason = errno;
        throw failed(reason != 0 ? systemReason(reason) : workbookReason(closed));
    }
    if (const int reason = zip.copyTo(file); reason != 0)
        throw failed(systemReason(reason));
    return row;
}

qint64 CallWorkbook::save(CallQuery &query, const QString &path)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        // A device or a pipe: the workbook is made aside, then copied whole onto it.
        qint64 calls = 0;
        const QByteArray made = bytes(query, calls);
        OutputFile device(path);
        if (!device.open() || !writeWhole(device.device(), made) || !device.commit()) {
            throw Failure(QStringLiteral("Não foi possível gravar %1: %2.")
                              .arg(path, systemReason(device.errorString())));
        }
        return calls;
    }
    // A name beside the target's, on the same disk, that takes its place only when whole: a
    // full disk or a kill leaves at most this, never half a workbook under the name asked for,
    // and the next export writes over it rather than leave one more.
    const QString aside = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                          QStringLiteral(".parcial");
    auto failed = [&](const QString &reason) {
        QFile::remove(aside);
        return Failure(QStringLiteral("Não foi possível gravar %1: %2.").arg(path, reason));
    };
    QFile::remove(aside);
    QFile made(aside);
    if (!made.open(QIODevice::WriteOnly) ||
        !made.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw failed(systemReason(made.errorString()));
    made.close();
    qint64 calls = 0;
    try {
        calls = write(query, aside, path);
    } catch (const Failure &) {
        QFile::remove(aside);
        throw;
    }
    const QByteArray from = QFile::encodeName(aside);
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    const int descriptor = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    const int reason = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    if (!synced || ::rename(from.constData(), to.constData()) != 0)
        throw failed(systemReason(synced ? errno : reason));
    // The new name on disk too, so that a power cut after this keeps the new file.
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    if (const int folderDescriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return calls;
}

QByteArray CallWorkbook::bytes(CallQuery &query, qint64 &calls)
{
    const QTemporaryDir folder;
    if (!folder.isValid())
        throw Failure(QStringLiteral("Não foi possível criar a planilha: %1.")
                          .arg(systemReason(folder.errorString())));
    const QString path = folder.filePath(QStringLiteral("chamadas.xlsx"));
    calls = write(query, path, QStringLiteral("a planilha"));
    QFile made(path);
    if (!made.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Não foi possível ler a planilha: %1.")
                          .arg(systemReason(made.errorString())));
    return made.readAll();
}
