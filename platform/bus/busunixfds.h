#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <sys/types.h>
#include <utility>
#include <vector>

// The file descriptors that came with one message, owned until taken: those
// nobody takes close with the message.
class TBusUnixFds {
public:
    explicit TBusUnixFds(std::vector<int> fds) : FFds(std::move(fds)) {}
    ~TBusUnixFds();
    TBusUnixFds(const TBusUnixFds&) = delete;
    TBusUnixFds& operator=(const TBusUnixFds&) = delete;

    // Hands descriptor index over; -1 past the end or when taken already.
    int Take(std::uint32_t index);

private:
    std::vector<int> FFds;
};

// recv on a stream socket that also takes the descriptors sent with the
// data (SCM_RIGHTS), close-on-exec, onto the end of fds; without fds, a
// plain recv. As recv: bytes read, 0 at the end, -1 with errno.
ssize_t ReceiveWithUnixFds(int socket, std::uint8_t* buffer, std::size_t size, std::deque<int>* fds);

// Closes every descriptor in fds and empties it.
void CloseUnixFds(std::deque<int>& fds);
