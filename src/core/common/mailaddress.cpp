#include "common/mailaddress.h"

#include <QRegularExpression>

bool isMailAddress(const QString &text)
{
    static const QRegularExpression address(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*")));
    return text.size() <= 254 && address.match(text).hasMatch();
}
