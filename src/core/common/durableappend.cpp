#include "common/durableappend.h"

#include <cerrno>
#include <unistd.h>

int appendDurably(int descriptor, off_t end, QByteArrayView bytes, bool &cutBack)
{
    int failure = 0;
    for (qsizetype written = 0; failure == 0 && written < bytes.size();) {
        const ssize_t count =
            ::write(descriptor, bytes.data() + written, size_t(bytes.size() - written));
        if (count < 0 && errno != EINTR)
            failure = errno;
        else if (count > 0)
            written += count;
    }
    if (failure == 0 && ::fdatasync(descriptor) != 0)
        failure = errno;
    cutBack = failure == 0 || ::ftruncate(descriptor, end) == 0;
    return failure;
}
