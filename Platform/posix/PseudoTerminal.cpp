#include "Platform/PseudoTerminal.h"

#include "Platform/Try.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Platform/posix/PseudoTerminalEnds.h"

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

namespace {

std::expected<FileDescriptor, SystemError> duplicateOf(const FileDescriptor& near) {
    FileDescriptor copy(handleOf(::fcntl(descriptorOf(near), F_DUPFD_CLOEXEC, 0)));
    if (!copy)
        return std::unexpected(SystemError::last("fcntl(F_DUPFD_CLOEXEC)"));
    return copy;
}

bool outputWaiting(const FileDescriptor& near) {
    pollfd watched{descriptorOf(near), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

} // namespace

std::expected<PseudoTerminal, SystemError> PseudoTerminal::open(TerminalSize size) {
    FileDescriptor near(handleOf(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)));
    if (!near)
        return std::unexpected(SystemError::last("posix_openpt"));
    if (::grantpt(descriptorOf(near)) != 0)
        return std::unexpected(SystemError::last("grantpt"));
    if (::unlockpt(descriptorOf(near)) != 0)
        return std::unexpected(SystemError::last("unlockpt"));
    char path[128];
    if (const int failure = ::ptsname_r(descriptorOf(near), path, sizeof path); failure != 0)
        return std::unexpected(SystemError{"ptsname_r", failure});
    termios modes{};
    if (::tcgetattr(descriptorOf(near), &modes) == 0) {
        // Erasing a character removes all of its bytes.
        modes.c_iflag |= IUTF8;
        ::tcsetattr(descriptorOf(near), TCSANOW, &modes);
    }
    PseudoTerminal terminal(std::make_unique<Ends>(std::move(near), path));
    terminal.resize(size);
    return terminal;
}

PseudoTerminal::PseudoTerminal(std::unique_ptr<Ends> ends) : ends(std::move(ends)) {}
PseudoTerminal::PseudoTerminal(PseudoTerminal&&) noexcept = default;
PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&&) noexcept = default;
PseudoTerminal::~PseudoTerminal() = default;

std::expected<FileDescriptor, SystemError> PseudoTerminal::input() const {
    return duplicateOf(ends->near);
}

std::expected<std::unique_ptr<PseudoTerminal::Reader>, SystemError> PseudoTerminal::reader() const {
    auto copy = VANTLE_TRY(duplicateOf(ends->near));
    FileDescriptor wake(handleOf(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
    if (!wake)
        return std::unexpected(SystemError::last("eventfd"));
    return std::unique_ptr<Reader>(new Reader(std::move(copy), std::move(wake)));
}

std::size_t PseudoTerminal::Reader::read(char* buffer, std::size_t capacity) {
    for (;;) {
        pollfd watched[2] = {{descriptorOf(wake), POLLIN, 0}, {descriptorOf(output), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        // A stop wins over waiting output: a closed console passes nothing more on.
        if (watched[0].revents != 0)
            return 0;
        const ssize_t count = ::read(descriptorOf(output), buffer, capacity);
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
        if (!outputWaiting(output))
            break;
        const ssize_t count = ::read(descriptorOf(output), buffer + filled, capacity - filled);
        if (count <= 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

void PseudoTerminal::Reader::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptorOf(wake), &one, sizeof one);
}

bool PseudoTerminal::discardsOutputOn(SystemHandle input, std::string_view bytes) {
    termios modes{};
    if (::tcgetattr(descriptorOf(input), &modes) != 0)
        return false;
    const cc_t interrupt = modes.c_cc[VINTR];
    return (modes.c_lflag & ISIG) != 0 && (modes.c_lflag & NOFLSH) == 0 && interrupt != _POSIX_VDISABLE &&
           bytes.find(static_cast<char>(interrupt)) != std::string_view::npos;
}

bool PseudoTerminal::hasOutputWaiting() const {
    return outputWaiting(ends->near);
}

void PseudoTerminal::resize(TerminalSize size) {
    winsize window{};
    window.ws_col = static_cast<unsigned short>(size.cols);
    window.ws_row = static_cast<unsigned short>(size.rows);
    ::ioctl(descriptorOf(ends->near), TIOCSWINSZ, &window);
}

void PseudoTerminal::hangUp(ProcessID session) {
    const pid_t front = ::tcgetpgrp(descriptorOf(ends->near));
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
