#pragma once

#include <functional>
#include <stop_token>

namespace vantle {

// Shared cancel state: copies cancel together. Callbacks run once, on the thread that cancels
// (at once when registered after the cancel).
class CancelToken {
public:
    // Keeps a callback registered while it lives; destroying it waits for a callback that is
    // running on another thread.
    using Registration = std::stop_callback<std::move_only_function<void()>>;

    void cancel() noexcept { source.request_stop(); }
    bool isCancelled() const noexcept { return source.stop_requested(); }

    [[nodiscard]] Registration onCancel(std::move_only_function<void()> callback) const {
        return Registration(source.get_token(), std::move(callback));
    }
    std::stop_token stopToken() const noexcept { return source.get_token(); }

private:
    std::stop_source source;
};

} // namespace vantle
