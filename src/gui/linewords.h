#pragma once

#include <QString>
#include <QStringView>

// The serial line's settings in the program's own words; the settings file keeps its spellings.
struct SpelledWord
{
    const char16_t *spelling;
    const char *caption;
};

inline constexpr SpelledWord kParityWords[] = {{u"none", "Nenhuma"},
                                               {u"odd", "Ímpar"},
                                               {u"even", "Par"},
                                               {u"mark", "Marca (sempre 1)"},
                                               {u"space", "Espaço (sempre 0)"}};
inline constexpr SpelledWord kFlowControlWords[] = {{u"hardware", "Por hardware (RTS/CTS)"},
                                                    {u"software", "Por software (XON/XOFF)"},
                                                    {u"none", "Nenhum"}};

// What a person reads for `spelling` of the settings key group/key: its words, or the spelling
// itself where it has none.
inline QString settingWord(QStringView group, QStringView key, const QString &spelling)
{
    if (group != u"ComPort")
        return spelling;
    const auto find = [&](const auto &words) {
        for (const SpelledWord &word : words) {
            if (QStringView(word.spelling) == spelling)
                return QString::fromUtf8(word.caption);
        }
        return spelling;
    };
    if (key == u"parity")
        return find(kParityWords);
    if (key == u"flowControl")
        return find(kFlowControlWords);
    return spelling;
}
