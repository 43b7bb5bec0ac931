#pragma once

#include "common/mailaddress.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// A message as the program writes them: a text, optionally an HTML form of it with images shown
// inside it, and files attached.
struct MailMessage
{
    struct Part
    {
        QString fileName;
        QByteArray contentType; // "application/pdf", "image/png"
        QByteArray bytes;
        bool inside = false; // shown in the HTML as <img src="cid:fileName">
    };

    QStringList to;
    QString subject;
    QString text;
    QString html; // empty: text only
    QList<Part> parts;

    // The message as sent (RFC 5322, MIME, lines of CRLF). Throws Failure when a recipient or the
    // sender is not a plain address.
    QByteArray compose(const QString &from, const QDateTime &date) const;
};
