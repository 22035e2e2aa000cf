#include "Platform/PseudoTerminal.h"

#include "Platform/Try.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vantle {

std::expected<PseudoTerminal, SystemError> PseudoTerminal::open(TerminalSize size) {
    FileDescriptor near(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!near)
        return std::unexpected(SystemError::last("posix_openpt"));
    if (::grantpt(near.get()) != 0)
        return std::unexpected(SystemError::last("grantpt"));
    if (::unlockpt(near.get()) != 0)
        return std::unexpected(SystemError::last("unlockpt"));
    char path[128];
    if (const int failure = ::ptsname_r(near.get(), path, sizeof path); failure != 0)
        return std::unexpected(SystemError{"ptsname_r", failure});
    termios modes{};
    if (::tcgetattr(near.get(), &modes) == 0) {
        // Erasing a character removes all of its bytes.
        modes.c_iflag |= IUTF8;
        ::tcsetattr(near.get(), TCSANOW, &modes);
    }
    resize(near.get(), size);
    return PseudoTerminal(std::move(near), path);
}

std::expected<FileDescriptor, SystemError> PseudoTerminal::duplicate() const {
    FileDescriptor copy(::fcntl(near.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return std::unexpected(SystemError::last("fcntl(F_DUPFD_CLOEXEC)"));
    return copy;
}

std::expected<std::unique_ptr<PseudoTerminal::Reader>, SystemError> PseudoTerminal::reader() const {
    auto copy = VANTLE_TRY(duplicate());
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return std::unexpected(SystemError::last("eventfd"));
    return std::unique_ptr<Reader>(new Reader(std::move(copy), std::move(wake)));
}

std::size_t PseudoTerminal::Reader::read(char* buffer, std::size_t capacity) {
    for (;;) {
        pollfd watched[2] = {{wake.get(), POLLIN, 0}, {near.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // A stop wins over waiting output: a closed console passes nothing more on.
        if (watched[0].revents != 0)
            return 0;
        const ssize_t count = ::read(near.get(), buffer, capacity);
        if (count > 0)
            return static_cast<std::size_t>(count) + readWaiting(buffer + count, capacity - count);
        // EIO: the last process holding the far end has closed it.
        if (count == 0 || (errno != EINTR && errno != EAGAIN))
            return 0;
    }
}

// The line discipline hands out at most a few KiB a read; during a flood more is already waiting, and
// taking it now makes one chunk of many for everyone downstream.
std::size_t PseudoTerminal::Reader::readWaiting(char* buffer, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        if (!hasOutputWaiting(near.get()))
            break;
        const ssize_t count = ::read(near.get(), buffer + filled, capacity - filled);
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

void PseudoTerminal::Reader::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
}

bool PseudoTerminal::discardsOutputOn(int nearEnd, std::string_view input) {
    termios modes{};
    if (::tcgetattr(nearEnd, &modes) != 0)
        return false;
    const cc_t interrupt = modes.c_cc[VINTR];
    return (modes.c_lflag & ISIG) != 0 && (modes.c_lflag & NOFLSH) == 0 && interrupt != _POSIX_VDISABLE &&
           input.find(static_cast<char>(interrupt)) != std::string_view::npos;
}

bool PseudoTerminal::hasOutputWaiting(int nearEnd) {
    pollfd watched{nearEnd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

void PseudoTerminal::resize(int nearEnd, TerminalSize size) {
    winsize window{};
    window.ws_col = static_cast<unsigned short>(size.cols);
    window.ws_row = static_cast<unsigned short>(size.rows);
    ::ioctl(nearEnd, TIOCSWINSZ, &window);
}

void PseudoTerminal::hangUp(int nearEnd, ProcessID session) {
    const pid_t front = ::tcgetpgrp(nearEnd);
    // The leader first, while the job in front still runs: a shell told while it waits for its job ends
    // at once, but one whose job ended first is back at its prompt, where a hang-up that lands before
    // it reads the next key goes unheeded until that key comes.
    for (const pid_t group : {session.value(), front}) {
        if (group > 0) {
            ::kill(-group, SIGHUP);
            ::kill(-group, SIGCONT);
        }
    }
}

} // namespace vantle
