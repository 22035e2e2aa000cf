#include "Platform/SocketPoller.h"

#include "Platform/FileDescriptor.h"
#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Platform/posix/WaitTime.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace vantle {
namespace {

constexpr std::size_t eventsPerWait = 256;

int checked(int descriptor, const char* call) {
    if (descriptor < 0) {
        throw SocketError::fromErrno(call);
    }
    return descriptor;
}

} // namespace

struct SocketPoller::Handles {
    FileDescriptor poller{handleOf(checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1"))};
    FileDescriptor wakeup{handleOf(checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd"))};
    std::array<epoll_event, eventsPerWait> events;
    std::vector<SystemHandle> readable;

    void add(SystemHandle handle, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = descriptorOf(handle);
        if (::epoll_ctl(descriptorOf(poller), EPOLL_CTL_ADD, event.data.fd, &event) != 0) {
            throw SocketError::fromErrno("epoll_ctl");
        }
    }
};

SocketPoller::SocketPoller() : handles_(std::make_unique<Handles>()) {
    handles_->add(handles_->wakeup.handle(), EPOLLIN);
    handles_->readable.reserve(eventsPerWait);
}

SocketPoller::~SocketPoller() = default;

void SocketPoller::watch(const Socket& socket) {
    handles_->add(socket.handle(), EPOLLIN | EPOLLRDHUP);
}

// An exclusive wake skips the pollers that no thread waits on, in the order they were added.
void SocketPoller::watchShared(const Socket& listener) {
    handles_->add(listener.handle(), EPOLLIN | EPOLLEXCLUSIVE);
}

void SocketPoller::forget(const Socket& socket) {
    ::epoll_ctl(descriptorOf(handles_->poller), EPOLL_CTL_DEL, descriptorOf(socket.handle()), nullptr);
}

std::span<const SystemHandle>
SocketPoller::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    Handles& handles = *handles_;
    int count;
    do {
        count = ::epoll_wait(descriptorOf(handles.poller), handles.events.data(),
                             static_cast<int>(eventsPerWait), deadline ? millisecondsUntil(*deadline) : -1);
    } while (count < 0 && errno == EINTR);
    handles.readable.clear();
    for (int i = 0; i < count; ++i) {
        const int descriptor = handles.events[static_cast<std::size_t>(i)].data.fd;
        if (descriptor == descriptorOf(handles.wakeup)) {
            std::uint64_t wakes = 0;
            (void)::read(descriptor, &wakes, sizeof wakes);
        } else {
            handles.readable.push_back(handleOf(descriptor));
        }
    }
    return handles.readable;
}

void SocketPoller::wake() {
    const std::uint64_t one = 1;
    (void)::write(descriptorOf(handles_->wakeup), &one, sizeof one);
}

} // namespace vantle
