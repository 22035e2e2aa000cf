#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <winsock2.h>
// After Winsock's header, which windows.h would otherwise replace by the old one.
#include <windows.h>

namespace vantle {

// One read or write at a time on this process's overlapped end of a pipe (PipeEnds), waited for
// through an event beside other handles. The transfer keeps its bytes until the system is done with
// them, so it stays where it was made while one is under way.
class PipeTransfer {
public:
    static constexpr std::size_t readSize = 64 * 1024;

    static std::expected<std::unique_ptr<PipeTransfer>, SystemError> over(FileDescriptor pipe);
    // Gives up what is under way and waits until the system has let go of its bytes.
    ~PipeTransfer();
    PipeTransfer(const PipeTransfer&) = delete;
    PipeTransfer& operator=(const PipeTransfer&) = delete;

    bool isOpen() const { return pipe.isOpen(); }
    bool underWay() const { return pending; }
    // Set once the transfer under way is done.
    HANDLE event() const;

    // Starts a read of up to readSize bytes when the pipe is open and nothing is under way.
    void beginRead();
    // Starts writing the bytes; they are copied and kept until the write is done.
    void beginWrite(std::string_view bytes);
    // Once event() is set: the bytes read, or how many of those written were taken. The pipe is
    // closed when its other end has gone or the transfer failed, and nothing moved then.
    std::string_view finishRead();
    std::size_t finishWrite();
    // Gives up what is under way and closes the pipe.
    void close();

private:
    PipeTransfer(FileDescriptor pipe, FileDescriptor event) : pipe(std::move(pipe)), done(std::move(event)) {}
    void prepare();
    // Starts the transfer, or closes the pipe when it cannot start.
    void began(BOOL started);
    DWORD finish();

    FileDescriptor pipe;
    FileDescriptor done;
    OVERLAPPED overlapped{};
    std::string buffer;
    bool pending = false;
};

} // namespace vantle
