/*
 * Writes Paradox tables from rows supplied in memory. Both kinds of table go through one template,
 * which creates the file from a field list, then hands a cleared record buffer to a callback for
 * each row and appends what it filled in. Column widths appear both in the field list and in the
 * callbacks. The two must agree, because the first sets where each column starts and the second
 * how many bytes go there.
 */
#include "paradoxfixture.h"

#include "record/windows1252.h"

#include <cstring>
#include <QFile>
#include <vector>

extern "C" {
#include <paradox.h>
}

namespace {

struct Field
{
    const char *name;
    char type;
    int length;
};

// Writes a table whose records `fill` puts into the record buffer, one at a time.
template <typename Fill>
void writeTable(const QString &path, const std::vector<Field> &fields, int count, Fill fill)
{
    QFile::remove(path);
    pxdoc_t *doc = PX_new();
    // The array and the names in it come from the document's own allocator; nothing here frees
    // them separately.
    auto *pxFields =
        static_cast<pxfield_t *>(doc->malloc(doc, fields.size() * sizeof(pxfield_t), "fields"));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        pxFields[i].px_fname = PX_strdup(doc, fields[i].name);
        pxFields[i].px_ftype = fields[i].type;
        pxFields[i].px_flen = fields[i].length;
        pxFields[i].px_fdc = 0;
    }
    PX_create_file(doc, pxFields, int(fields.size()), QFile::encodeName(path).constData(),
                   pxfFileTypNonIndexDB);
    PX_set_value(doc, "codepage", 1252);
    // The record size can be read only after PX_create_file has built the header from the fields.
    std::vector<char> record(doc->px_head->px_recordsize);
    for (int row = 0; row < count; ++row) {
        // Cleared for each row, so a column the callback skips is left blank instead of keeping
        // the previous row's value.
        std::memset(record.data(), 0, record.size());
        char *at = record.data();
        std::vector<char *> places;
        for (const Field &field : fields) {
            // Each column starts where the one before it ends: widths 10, 20 and 20 give offsets
            // 0, 10 and 30.
            places.push_back(at);
            at += field.length;
        }
        fill(doc, row, places);
        PX_put_record(doc, record.data());
    }
    PX_close(doc);
    PX_delete(doc);
}

void putText(pxdoc_t *doc, char *at, int length, const QString &text)
{
    // Nothing is written for an empty text, so the column keeps its zero bytes.
    if (text.isEmpty())
        return;
    // pxlib's writer does not recode: the bytes go in as the old program wrote them.
    QByteArray bytes = toWindows1252(text);
    PX_put_data_alpha(doc, at, length, bytes.data());
}

} // namespace

void writeParadoxUsers(const QString &path, const QList<DirectoryEntry> &users)
{
    writeTable(path, {{"Usuario", pxfAlpha, 10}, {"Nome", pxfAlpha, 20}, {"Setor", pxfAlpha, 20}},
               int(users.size()), [&](pxdoc_t *doc, int row, const std::vector<char *> &at) {
                   putText(doc, at[0], 10, users[row].code);
                   putText(doc, at[1], 20, users[row].nome);
                   putText(doc, at[2], 20, users[row].setor);
               });
}

void writeParadoxCalls(const QString &path, const QList<CallRow> &calls)
{
    writeParadoxCalls(path, int(calls.size()), [&](int row) { return calls[row]; });
}

// The literal with the cedilla is split after \xe7 because the "a" that follows would otherwise be
// read as another hex digit.
void writeParadoxCalls(const QString &path, int count, const std::function<CallRow(int)> &callAt)
{
    // The column is "Duraçao" with its cedilla in code page 1252.
    writeTable(path,
               {{"Cod", pxfAutoInc, 4},
                {"Ramal", pxfAlpha, 7},
                {"Tronco", pxfAlpha, 5},
                {"Data_Final", pxfDate, 4},
                {"Hora_Final", pxfTime, 4},
                {"Dura\xe7"
                 "ao",
                 pxfAlpha, 8},
                {"Numero_Disc", pxfAlpha, 20},
                {"Cod_Usuario", pxfAlpha, 4},
                {"Tipo_Chamada", pxfAlpha, 1}},
               count, [&](pxdoc_t *doc, int row, const std::vector<char *> &at) {
                   const CallRow call = callAt(row);
                   PX_put_data_long(doc, at[0], 4, int(call.cod));
                   putText(doc, at[1], 7, call.ramal);
                   putText(doc, at[2], 5, call.tronco);
                   // Days are counted with 1 January of year 1 as day 1, so 1 January 2000, Julian
                   // day 2451545, is stored as 730120.
                   if (call.dataFinal.isValid())
                       PX_put_data_long(doc, at[3], 4, int(call.dataFinal.toJulianDay() - 1721425));
                   // Stored as milliseconds since midnight: 10:00 becomes 36000000.
                   if (call.horaFinal.isValid())
                       PX_put_data_long(doc, at[4], 4, call.horaFinal.msecsSinceStartOfDay());
                   putText(doc, at[5], 8, call.duracao);
                   putText(doc, at[6], 20, call.numeroDisc);
                   putText(doc, at[7], 4, call.codUsuario);
                   putText(doc, at[8], 1, call.tipoChamada);
               });
}
