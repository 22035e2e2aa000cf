#include "Platform/SocketPoller.h"

#include "Platform/FileDescriptor.h"
#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Platform/posix/WaitTime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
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

// A watched connection is reported once, then left unarmed until the next wait arms it again: one that
// the waiting thread lets go of after a report (forgetReported) so stays with the system, unarmed, until
// it is closed or watched again, and costs no call to take it off.
constexpr std::uint32_t connectionEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;

// A listener watched by several pollers wakes the first of them that waits, in the order they began
// watching it. So that one thread does not take every connection while it is free, a poller goes to the
// back of that order, by watching the listener anew, once the listener woke it this many times. The one
// thread that took every connection of a lone client was woken on its own idle processor each time,
// costing an interrupt between processors; threads taking turns are mostly woken on the client's. Each
// change of turn may hand the client to a thread that last ran elsewhere, so turns are not short.
constexpr std::uint32_t sharedListenerEvents = EPOLLIN | EPOLLEXCLUSIVE;
constexpr std::size_t wakesPerTurn = 64;

struct SocketPoller::Handles {
    FileDescriptor poller{handleOf(checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1"))};
    FileDescriptor wakeup{handleOf(checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), "eventfd"))};
    std::array<epoll_event, eventsPerWait> events;
    std::vector<SystemHandle> readable;
    std::vector<int> listeners;    // watched shared, never unarmed
    std::size_t listenerWakes = 0; // in this turn
    std::mutex lock;               // guards the two below against watch and forget from other threads
    std::vector<int> reported;     // connections the last wait reported, to arm again before the next
    // By descriptor: let go of unarmed, still known to the system unless closed since.
    std::vector<bool> letGo;

    // Whether the descriptor was let go of; it no longer is.
    bool takeLetGo(int descriptor) {
        const auto index = static_cast<std::size_t>(descriptor);
        if (index >= letGo.size() || !letGo[index]) {
            return false;
        }
        letGo[index] = false;
        return true;
    }

    bool control(int operation, int descriptor, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = descriptor;
        return ::epoll_ctl(descriptorOf(poller), operation, descriptor, &event) == 0;
    }

    void add(int descriptor, std::uint32_t events) {
        if (!control(EPOLL_CTL_ADD, descriptor, events)) {
            throw SocketError::fromErrno("epoll_ctl");
        }
    }

    // Goes to the back of each shared listener's order once its turn is over. A listener that cannot be
    // watched again now is tried again at the next wait, the turn still over.
    void endTurnIfOver() {
        if (listenerWakes < wakesPerTurn) {
            return;
        }
        bool allWatched = true;
        for (const int listener : listeners) {
            control(EPOLL_CTL_DEL, listener, 0);
            allWatched = control(EPOLL_CTL_ADD, listener, sharedListenerEvents) && allWatched;
        }
        if (allWatched) {
            listenerWakes = 0;
        }
    }
};

SocketPoller::SocketPoller() : handles_(std::make_unique<Handles>()) {
    handles_->add(descriptorOf(handles_->wakeup.handle()), EPOLLIN);
    handles_->readable.reserve(eventsPerWait);
}

SocketPoller::~SocketPoller() = default;

void SocketPoller::watch(const Socket& socket) {
    Handles& handles = *handles_;
    const int descriptor = descriptorOf(socket.handle());
    std::lock_guard guard(handles.lock);
    // A number let go of is most often a closed socket's, which left the system's list, handed out
    // again; only one still open is known to the system, unarmed, and armed again.
    const bool wasLetGo = handles.takeLetGo(descriptor);
    if (handles.control(EPOLL_CTL_ADD, descriptor, connectionEvents) ||
        (wasLetGo && errno == EEXIST && handles.control(EPOLL_CTL_MOD, descriptor, connectionEvents))) {
        return;
    }
    throw SocketError::fromErrno("epoll_ctl");
}

// An exclusive wake skips the pollers that no thread waits on, in the order they were added.
void SocketPoller::watchShared(const Socket& listener) {
    handles_->add(descriptorOf(listener.handle()), sharedListenerEvents);
    handles_->listeners.push_back(descriptorOf(listener.handle()));
}

void SocketPoller::forget(const Socket& socket) {
    Handles& handles = *handles_;
    const int descriptor = descriptorOf(socket.handle());
    std::lock_guard guard(handles.lock);
    std::erase(handles.reported, descriptor);
    handles.takeLetGo(descriptor);
    ::epoll_ctl(descriptorOf(handles.poller), EPOLL_CTL_DEL, descriptor, nullptr);
}

void SocketPoller::forgetReported(const Socket& socket) {
    Handles& handles = *handles_;
    const int descriptor = descriptorOf(socket.handle());
    std::lock_guard guard(handles.lock);
    if (std::erase(handles.reported, descriptor) > 0) {
        const auto index = static_cast<std::size_t>(descriptor);
        handles.letGo.resize(std::max(handles.letGo.size(), index + 1));
        handles.letGo[index] = true;
    }
}

std::span<const SystemHandle>
SocketPoller::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    Handles& handles = *handles_;
    {
        std::lock_guard guard(handles.lock);
        for (const int descriptor : handles.reported) {
            handles.control(EPOLL_CTL_MOD, descriptor, connectionEvents);
        }
        handles.reported.clear();
        handles.endTurnIfOver();
    }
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
    std::lock_guard guard(handles.lock);
    for (const SystemHandle handle : handles.readable) {
        if (std::ranges::find(handles.listeners, descriptorOf(handle)) == handles.listeners.end()) {
            handles.reported.push_back(descriptorOf(handle));
        } else {
            ++handles.listenerWakes;
        }
    }
    return handles.readable;
}

void SocketPoller::wake() {
    const std::uint64_t one = 1;
    (void)::write(descriptorOf(handles_->wakeup), &one, sizeof one);
}

} // namespace vantle
