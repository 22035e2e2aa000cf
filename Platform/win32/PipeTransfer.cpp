/*
 * Runs one overlapped transfer at a time: a begin call starts it, the caller waits for the event,
 * and the matching finish call collects the result and makes room for the next. The pending flag
 * ties these together, and a failure on the way closes the pipe, which callers notice through
 * isOpen().
 */
#include "Platform/win32/PipeTransfer.h"

#include "Platform/win32/HandleNumber.h"

namespace vantle {

std::expected<std::unique_ptr<PipeTransfer>, SystemError> PipeTransfer::over(FileDescriptor pipe) {
    // Manual reset: the event stays set however many waits see it, until finish() resets it.
    FileDescriptor event(handleOf(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!event)
        return std::unexpected(SystemError::last("CreateEventW"));
    return std::unique_ptr<PipeTransfer>(new PipeTransfer(std::move(pipe), std::move(event)));
}

PipeTransfer::~PipeTransfer() {
    close();
}

HANDLE PipeTransfer::event() const {
    return windowsHandleOf(done);
}

void PipeTransfer::beginRead() {
    if (!isOpen() || pending)
        return;
    buffer.resize(readSize);
    prepare();
    began(ReadFile(windowsHandleOf(pipe), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                   &overlapped));
}

void PipeTransfer::beginWrite(std::string_view bytes) {
    if (!isOpen() || pending)
        return;
    buffer.assign(bytes);
    prepare();
    began(WriteFile(windowsHandleOf(pipe), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                    &overlapped));
}

void PipeTransfer::prepare() {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event();
}

// Done at once or not, the event is set when the transfer is done, and its result is read the same way.
void PipeTransfer::began(BOOL started) {
    if (started || GetLastError() == ERROR_IO_PENDING)
        pending = true;
    else
        pipe.reset();
}

DWORD PipeTransfer::finish() {
    DWORD moved = 0;
    const BOOL finished = GetOverlappedResult(windowsHandleOf(pipe), &overlapped, &moved, FALSE);
    // Asked too early, this leaves the transfer pending and the pipe open, so the 0 does not mean
    // the end.
    if (!finished && GetLastError() == ERROR_IO_INCOMPLETE)
        return 0;
    pending = false;
    ResetEvent(event());
    if (!finished) {
        pipe.reset();
        return 0;
    }
    return moved;
}

std::string_view PipeTransfer::finishRead() {
    // The view points into the buffer, so it holds only until the next begin call or the end of
    // this object.
    return std::string_view(buffer.data(), finish());
}

std::size_t PipeTransfer::finishWrite() {
    return finish();
}

void PipeTransfer::close() {
    if (pending) {
        DWORD moved = 0;
        CancelIoEx(windowsHandleOf(pipe), &overlapped);
        // Cancelling only asks. The system may still write to the buffer and the OVERLAPPED until
        // this wait returns, so neither may be freed earlier.
        GetOverlappedResult(windowsHandleOf(pipe), &overlapped, &moved, TRUE);
        pending = false;
    }
    pipe.reset();
}

} // namespace vantle
