#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Undoes the kernel's marking of line conditions (termios PARMRK): 0xFF 0x00 0x00 is a break,
// 0xFF 0x00 x a character x received with a framing or parity error, 0xFF 0xFF a literal 0xFF.
// A mark may be split across reads.
class LineMarkDecoder
{
public:
    struct Result
    {
        QByteArray data;
        int breaks = 0;
        int errorCharacters = 0;
    };

    Result decode(QByteArrayView marked);

private:
    enum class State { Plain, AfterFF, AfterFF00 };
    State m_state = State::Plain;
};
