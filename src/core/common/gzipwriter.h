#pragma once

#include <memory>
#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>

struct z_stream_s;

// Writes what it is given gzip-compressed (RFC 1952, what gzip and zcat read) onto another
// device, and keeps the SHA-256 of the compressed bytes, the file's own checksum.
class GzipWriter : public QIODevice
{
public:
    explicit GzipWriter(QIODevice &target);
    ~GzipWriter() override;

    // Ends the stream; false when the target refused a write.
    bool finish();
    // Of what was written to the target, in hexadecimal; complete after finish().
    QByteArray sha256() const { return m_hash.result().toHex(); }
    // How many bytes were written to the target.
    qint64 compressedSize() const { return m_compressedSize; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool deflateInto(int flush);

    QIODevice &m_target;
    std::unique_ptr<z_stream_s> m_stream;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_compressedSize = 0;
    bool m_finished = false;
};
