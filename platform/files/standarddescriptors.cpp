#include "platform/files/standarddescriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void OpenStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one. Without /dev/null (a bare
        // chroot), a descriptor that refuses reads and writes holds it.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0) opened = ::open("/", O_PATH | O_DIRECTORY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}
