/*
 * Puts a ValueShape into Portuguese words, as a phrase naming what was expected; the limits and
 * spellings in it come from the shape's own fields.
 */
#include "settings/valueshape.h"

QString ValueShape::expected() const
{
    // There is no default branch, so a compiler that warns about switches can point at a Kind
    // added without its phrase.
    switch (kind) {
    case Kind::Text:
        return {}; // any text, or a reading that does not say
    case Kind::Word:
        return QStringLiteral("um valor que não seja só espaços");
    case Kind::Number:
        return QStringLiteral("um número inteiro de %1 a %2").arg(minimum).arg(maximum);
    case Kind::Choice:
    case Kind::YesNo:
        return QStringLiteral("um destes: %1").arg(spellings.join(QStringLiteral(", ")));
    case Kind::Digits:
        // Equal limits read as one count: 4 and 4 give "4 dígitos", 4 and 6 give "de 4 a 6
        // dígitos, só dígitos".
        if (minimum == maximum)
            return QStringLiteral("%1 dígitos").arg(minimum);
        return QStringLiteral("de %1 a %2 dígitos, só dígitos").arg(minimum).arg(maximum);
    case Kind::Character:
        return QStringLiteral("um só caractere");
    case Kind::Hours:
        return QStringLiteral("um período como 08:00-18:00 (24:00 pode ser o fim)");
    case Kind::Weekdays:
        return QStringLiteral("dias de 1 (segunda-feira) a 7, como 1-5 ou 1-5,7");
    case Kind::Words:
        return QStringLiteral("palavras separadas por vírgula");
    case Kind::Addresses:
        return QStringLiteral("endereços de e-mail separados por vírgula");
    case Kind::Peers:
        return QStringLiteral("endereços ou faixas (endereço/prefixo) separados por vírgula");
    }
    return {};
}
