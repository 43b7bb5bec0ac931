#include "common/gzipwriter.h"

#include "common/outputfile.h"

#include <zlib.h>

namespace {

// 15 bits of window, and 16 more: a gzip header and trailer around the deflate stream.
constexpr int kGzipWindowBits = 15 + 16;

} // namespace

GzipWriter::GzipWriter(QIODevice &target) : m_target(target), m_stream(new z_stream_s{})
{
    deflateInit2(m_stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                 Z_DEFAULT_STRATEGY);
    open(QIODevice::WriteOnly);
}

GzipWriter::~GzipWriter()
{
    deflateEnd(m_stream.get());
}

bool GzipWriter::deflateInto(int flush)
{
    char out[64 * 1024];
    int result = Z_OK;
    do {
        m_stream->next_out = reinterpret_cast<Bytef *>(out);
        m_stream->avail_out = sizeof out;
        result = deflate(m_stream.get(), flush);
        const qint64 produced = qint64(sizeof out) - m_stream->avail_out;
        if (produced > 0) {
            if (!writeWhole(m_target, QByteArrayView(out, produced))) {
                setErrorString(m_target.errorString());
                return false;
            }
            m_hash.addData(QByteArrayView(out, produced));
            m_compressedSize += produced;
        }
    } while (m_stream->avail_out == 0 || (flush == Z_FINISH && result == Z_OK));
    return true;
}

qint64 GzipWriter::writeData(const char *data, qint64 size)
{
    if (m_finished)
        return -1;
    // zlib counts in 32 bits: a larger write goes in parts.
    for (qint64 done = 0; done < size;) {
        const qint64 part = std::min<qint64>(size - done, 1 << 30);
        m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + done));
        m_stream->avail_in = uInt(part);
        if (!deflateInto(Z_NO_FLUSH))
            return -1;
        done += part;
    }
    return size;
}

bool GzipWriter::finish()
{
    if (m_finished)
        return true;
    m_finished = true;
    m_stream->next_in = nullptr;
    m_stream->avail_in = 0;
    return deflateInto(Z_FINISH);
}
