/*
 * Receives bytes from a socket together with the descriptors passed beside them, and sees that
 * each descriptor is closed. Those received join the caller's queue in order of arrival, and the
 * queue's holder must hand them on or close them.
 */
#include "platform/bus/busunixfds.h"

#include "platform/base/debuglog.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// The kernel's limit on the descriptors of one sendmsg (SCM_MAX_FD).
constexpr std::size_t MaxFdsPerRead = 253;

} // namespace

TBusUnixFds::~TBusUnixFds()
{
    for (const int fd : FFds) {
        if (fd >= 0)
            close(fd);
    }
}

// Passes ownership to the caller. The slot becomes -1 rather than being erased, so the other
// indexes stay valid and a second Take gets -1.
int TBusUnixFds::Take(std::uint32_t index)
{
    if (index >= FFds.size())
        return -1;
    const int fd = FFds[index];
    FFds[index] = -1;
    return fd;
}

ssize_t ReceiveWithUnixFds(int socket, std::uint8_t* buffer, std::size_t size, std::deque<int>* fds)
{
    if (!fds)
        return recv(socket, buffer, size, MSG_DONTWAIT);
    iovec io{buffer, size};
    // Aligned for cmsghdr because the headers are read in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxFdsPerRead)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Close-on-exec from the start: a command started meanwhile must not
    // inherit what a daemon handed us (an inhibitor would outlive its use).
    const ssize_t n = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len includes the header: CMSG_LEN(8) leaves 8 bytes, two descriptors.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds->push_back(fd);
        }
    }
    if (message.msg_flags & MSG_CTRUNC)
        DebugLog("descriptors sent by the bus were cut off");
    return n;
}

void CloseUnixFds(std::deque<int>& fds)
{
    for (const int fd : fds)
        close(fd);
    // Cleared so that no number is closed twice, when it may already belong to another file.
    fds.clear();
}
