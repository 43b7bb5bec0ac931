#include "mail/mailmessage.h"

#include "call/quotedtext.h"
#include "common/failure.h"

#include <QUuid>

namespace {

constexpr int kBase64Line = 76;

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += kBase64Line)
        lines += encoded.mid(at, kBase64Line) + "\r\n";
    return lines;
}

// A header's text in RFC 2047's encoded words when it is not plain ASCII.
QByteArray headerText(const QString &text)
{
    const QByteArray utf8 = text.simplified().toUtf8();
    const bool plain =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (plain)
        return utf8;
    // Each encoded word holds whole characters and stays within a line's length.
    QByteArray words;
    QString chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!words.isEmpty())
            words += "\r\n ";
        words += "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (const QChar c : text.simplified()) {
        if ((chunk + c).toUtf8().size() > 45 && !c.isLowSurrogate())
            flush();
        chunk += c;
    }
    flush();
    return words;
}

QByteArray textPart(const QByteArray &type, const QString &text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return "Content-Type: " + type +
           "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines(lines.replace(u'\n', QStringLiteral("\r\n")).toUtf8());
}

QByteArray filePart(const MailMessage::Part &part)
{
    const QByteArray name = headerText(part.fileName);
    QByteArray head = "Content-Type: " + part.contentType + "; name=\"" + name +
                      "\"\r\nContent-Transfer-Encoding: base64\r\n";
    if (part.inside)
        head += "Content-ID: <" + part.fileName.toUtf8() + ">\r\nContent-Disposition: inline\r\n";
    else
        head += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    return head + "\r\n" + base64Lines(part.bytes);
}

QByteArray multipart(const QByteArray &subtype, const QList<QByteArray> &parts)
{
    const QByteArray boundary = "=_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray body =
        "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const QByteArray &part : parts)
        body += "--" + boundary + "\r\n" + part + "\r\n";
    return body + "--" + boundary + "--\r\n";
}

} // namespace

QByteArray MailMessage::compose(const QString &from, const QDateTime &date) const
{
    if (!isMailAddress(from))
        throw Failure(
            QStringLiteral("O remetente %1 não é um endereço de e-mail").arg(quotedText(from)));
    if (to.isEmpty())
        throw Failure(QStringLiteral("A mensagem não tem destinatário"));
    for (const QString &address : to) {
        if (!isMailAddress(address)) {
            throw Failure(QStringLiteral("O destinatário %1 não é um endereço de e-mail")
                              .arg(quotedText(address)));
        }
    }
    QByteArray head = "From: " + from.toUtf8() +
                      "\r\nTo: " + to.join(QStringLiteral(", ")).toUtf8() +
                      "\r\nSubject: " + headerText(subject) +
                      "\r\nDate: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\nMessage-ID: <" +
                      QUuid::createUuid().toByteArray(QUuid::Id128) + '@' +
                      from.section(u'@', 1).toUtf8() + ">\r\nMIME-Version: 1.0\r\n";

    QByteArray body = textPart("text/plain", text);
    if (!html.isEmpty()) {
        QList<QByteArray> related = {textPart("text/html", html)};
        for (const Part &part : parts) {
            if (part.inside)
                related << filePart(part);
        }
        const QByteArray shown =
            related.size() > 1 ? multipart("related", related) : related.front();
        body = multipart("alternative", {body, shown});
    }
    QList<QByteArray> mixed = {body};
    for (const Part &part : parts) {
        if (!part.inside || html.isEmpty())
            mixed << filePart(part);
    }
    return head + (mixed.size() > 1 ? multipart("mixed", mixed) : body);
}
