/*
 * Repeats write from the first unsent byte until none remain; on failure it returns false, and
 * bytes already accepted stay sent.
 */
#include "writeall.h"

#include <cerrno>
#include <unistd.h>

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}
