// A login as it goes into a DN (RFC 4514) and into a search filter (RFC 4515): never able to
// change what is asked of the directory.
#include "directorylogin.h"

#include "common/failure.h"

#include <ldap.h>

QString DirectoryLogin::escapedDnValue(const QString &value)
{
    QByteArray escaped;
    const QByteArray bytes = value.toUtf8();
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        const bool special = QByteArrayView(",+\"\\<>;=").contains(c) || c == '\0' ||
                             (at == 0 && (c == ' ' || c == '#')) ||
                             (at == bytes.size() - 1 && c == ' ');
        if (special)
            escaped += '\\' + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            escaped += c;
    }
    return QString::fromUtf8(escaped);
}

QString DirectoryLogin::escapedFilterValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    berval given{ber_len_t(bytes.size()), const_cast<char *>(bytes.constData())};
    berval escaped{};
    if (ldap_bv2escaped_filter_value(&given, &escaped) != LDAP_SUCCESS)
        throw Failure(QStringLiteral("Sem memória para o filtro do diretório"));
    const QString text = QString::fromUtf8(escaped.bv_val, qsizetype(escaped.bv_len));
    ber_memfree(escaped.bv_val);
    return text;
}
