#include "legacy/paradoxtable.h"

#include "common/failure.h"
#include "common/systemerror.h"

#include <optional>
#include <QDate>
#include <QFile>
#include <QTime>
// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

namespace {

// pxlib's errors come here instead of to standard error; they are in English, and the reason
// each failure gives below says the same in the operator's words. Two faults of the header
// pxlib prints to standard error itself: they are looked for before pxlib opens the table.
void ignoreError(pxdoc_t *, int, const char *, void *) {}

// The length the table's header gives it: the header, then its blocks. Nothing when the first
// bytes are not a Paradox header (pxlib then says so).
std::optional<qint64> declaredLength(QFile &file)
{
    const QByteArray head = file.read(16);
    if (head.size() < 16)
        return std::nullopt;
    auto word = [&](int at) { return qint64(uchar(head[at])) | qint64(uchar(head[at + 1])) << 8; };
    const int blockKiB = uchar(head[5]);
    const qint64 headerSize = word(2);
    if (headerSize == 0 || headerSize % 0x800 != 0 ||
        !QList<int>{1, 2, 3, 4, 8, 16, 32}.contains(blockKiB))
        return std::nullopt;
    return headerSize + word(0x0C) * blockKiB * 1024;
}

// What is wrong with the chain of data blocks the header starts, as pxlib would find it on
// opening the table and print to standard error in English: a block that holds no record, or
// a count of records other than the header's. Nothing when the chain adds up, or when the first
// bytes are not a data table's header (pxlib then says so).
std::optional<QString> blockChainFault(QFile &file)
{
    if (!file.seek(0) || !declaredLength(file) || !file.seek(0))
        return std::nullopt;
    const QByteArray head = file.read(16);
    if (head.size() < 16 || (head[4] != 0 && head[4] != 2))
        return std::nullopt;
    auto word = [](const QByteArray &bytes, int at) {
        return qint64(uchar(bytes[at])) | qint64(uchar(bytes[at + 1])) << 8;
    };
    const qint64 recordSize = word(head, 0);
    const qint64 headerSize = word(head, 2);
    const qint64 blockSize = qint64(uchar(head[5])) * 1024;
    const qint64 declared = word(head, 6) | word(head, 8) << 16;
    const qint64 fileBlocks = word(head, 0x0C);
    if (recordSize == 0)
        return std::nullopt;
    qint64 counted = 0;
    qint64 block = word(head, 0x0E);
    // A chain that loops is cut at the number of blocks the file has.
    for (qint64 step = 0; block > 0 && step < fileBlocks; ++step) {
        if (!file.seek(headerSize + (block - 1) * blockSize))
            break;
        const QByteArray blockHead = file.read(6);
        if (blockHead.size() < 6)
            break;
        // The bytes past the block's first record, less one record when it is empty.
        const auto extra = qint16(quint16(word(blockHead, 4)));
        const qint64 records = extra / recordSize + 1;
        if (records <= 0) {
            return QStringLiteral("o bloco de dados %1 não tem registros (a tabela está "
                                  "danificada; repare-a no programa antigo e importe de novo)")
                .arg(block);
        }
        counted += records;
        block = word(blockHead, 0);
    }
    if (counted == declared)
        return std::nullopt;
    return QStringLiteral("o cabeçalho diz %1 registros, e os blocos de dados têm %2 (a tabela "
                          "está danificada; repare-a no programa antigo e importe de novo)")
        .arg(declared)
        .arg(counted);
}

// Paradox counts days from 1 January of the year 1, which is Julian day 1721426.
constexpr qint64 kJulianDayOfDayZero = 1721425;

} // namespace

ParadoxTable::ParadoxTable(const QString &path) : m_path(path)
{
    if (!QFile::exists(path))
        throw Failure(QStringLiteral("A tabela %1 não existe").arg(path));
    // pxlib reads a table cut short as far as it goes and prints its doubts in English: its
    // length is checked against its header first.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(systemReason(file.errorString()));
    if (const std::optional<qint64> length = declaredLength(file); length && file.size() < *length)
        fail(QStringLiteral("a tabela está cortada: o arquivo tem %1 bytes, e o cabeçalho diz %2")
                 .arg(file.size())
                 .arg(*length));
    if (const std::optional<QString> fault = blockChainFault(file))
        fail(*fault);
    // Held at once, so that a table refused below is closed too.
    m_doc.reset(PX_new3(ignoreError, nullptr, nullptr, nullptr, nullptr));
    if (!m_doc)
        fail(QStringLiteral("pxlib não pôde começar"));
    if (PX_open_file(m_doc.get(), QFile::encodeName(path).constData()) < 0)
        fail(QStringLiteral("não é uma tabela Paradox legível"));
    if (m_doc->px_head->px_encryption != 0)
        fail(QStringLiteral("a tabela está protegida por senha; retire a senha no programa antigo "
                            "e importe de novo"));
    if (PX_set_targetencoding(m_doc.get(), "UTF-8") < 0)
        fail(QStringLiteral("o texto da tabela não pode ser convertido"));
    pxfield_t *fields = PX_get_fields(m_doc.get());
    for (int i = 0; i < PX_get_num_fields(m_doc.get()); ++i) {
        QString name;
        for (const char *c = fields[i].px_fname; *c; ++c)
            name += (static_cast<unsigned char>(*c) < 0x80) ? QChar(QLatin1Char(*c)).toLower()
                                                            : QChar(u'?');
        m_fieldNames << name;
    }
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::CloseDocument::operator()(px_doc *doc) const
{
    PX_close(doc);
    PX_delete(doc);
}

void ParadoxTable::fail(const QString &what) const
{
    throw Failure(QStringLiteral("Não foi possível ler a tabela %1: %2").arg(m_path, what));
}

int ParadoxTable::recordCount() const
{
    return PX_get_num_records(m_doc.get());
}

QByteArray ParadoxTable::rawRecord(int number) const
{
    QByteArray data(m_doc->px_head->px_recordsize, '\0');
    if (!PX_get_record(m_doc.get(), number, data.data()))
        fail(QStringLiteral("o registro %1 está danificado").arg(number + 1));
    return data;
}

QVariantList ParadoxTable::record(int number) const
{
    QByteArray data = rawRecord(number);
    pxfield_t *fields = PX_get_fields(m_doc.get());
    QVariantList values;
    int offset = 0;
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        const pxfield_t &field = fields[i];
        char *at = data.data() + offset;
        offset += field.px_flen;
        QVariant value;
        switch (field.px_ftype) {
        case pxfAlpha: {
            char *text = nullptr;
            if (PX_get_data_alpha(m_doc.get(), at, field.px_flen, &text) > 0 && text) {
                value = QString::fromUtf8(text);
                m_doc->free(m_doc.get(), text);
            }
            break;
        }
        case pxfDate: {
            long days = 0;
            // An empty date reads as day 0 or before.
            if (PX_get_data_long(m_doc.get(), at, field.px_flen, &days) > 0 && days > 0)
                value = QDate::fromJulianDay(days + kJulianDayOfDayZero);
            break;
        }
        case pxfTime: {
            long milliseconds = 0;
            if (PX_get_data_long(m_doc.get(), at, field.px_flen, &milliseconds) > 0)
                value = QTime::fromMSecsSinceStartOfDay(int(milliseconds));
            break;
        }
        case pxfShort: {
            short number16 = 0;
            if (PX_get_data_short(m_doc.get(), at, field.px_flen, &number16) > 0)
                value = qint64(number16);
            break;
        }
        case pxfLong:
        case pxfAutoInc: {
            long number32 = 0;
            if (PX_get_data_long(m_doc.get(), at, field.px_flen, &number32) > 0)
                value = qint64(number32);
            break;
        }
        default:
            break; // no column of ours has another type
        }
        values << value;
    }
    return values;
}
