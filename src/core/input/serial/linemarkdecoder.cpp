#include "input/serial/linemarkdecoder.h"

LineMarkDecoder::Result LineMarkDecoder::decode(QByteArrayView marked)
{
    Result result;
    result.data.reserve(marked.size());
    for (char byte : marked) {
        switch (m_state) {
        case State::Plain:
            if (byte == '\xFF')
                m_state = State::AfterFF;
            else
                result.data.append(byte);
            break;
        case State::AfterFF:
            if (byte == '\0') {
                m_state = State::AfterFF00;
                break;
            }
            // 0xFF 0xFF is a literal 0xFF; anything else cannot follow a mark, so keep both.
            result.data.append('\xFF');
            if (byte != '\xFF')
                result.data.append(byte);
            m_state = State::Plain;
            break;
        case State::AfterFF00:
            if (byte == '\0') {
                ++result.breaks;
            } else {
                ++result.errorCharacters;
                result.data.append(byte);
            }
            m_state = State::Plain;
            break;
        }
    }
    return result;
}
