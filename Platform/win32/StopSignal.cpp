#include "Platform/StopSignal.h"

#include "Platform/ProcessID.h"
#include "Platform/win32/StopEventName.h"

#include <windows.h>

#include <thread>

namespace vantle {

namespace {

// Set by the console's handler; unnamed, for this process alone.
HANDLE consoleRequest() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// The process's stop event: another process of the same login (the one that stops the node started at
// login) sets it to ask this one to stop, as SIGTERM does elsewhere. Created by the process itself, so
// that nobody can take the name before it; kept open for the life of the process.
HANDLE namedRequest() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, stopEventName(ProcessID::current()).c_str());
    return event;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    SetEvent(consoleRequest());
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process as soon as this returns: the stop, which exits the process when it
        // is done, gets the time Windows grants instead.
        Sleep(INFINITE);
        return TRUE;
    default:
        // Ctrl-C and Ctrl-Break: taken here rather than ending the process where it stands.
        return TRUE;
    }
}

} // namespace

// Windows runs console handlers on a thread of its own, and no thread inherits anything from this,
// so the handler and the events can be set up at once.
void StopSignal::prepare() {
    consoleRequest();
    namedRequest();
    // A parent that started this process with Ctrl-C ignored passes that on; taken again here.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void StopSignal::watch(std::function<void()> stop) {
    std::thread([stop = std::move(stop)] {
        // An event that could not be made is left out: the process then stops only the other way.
        HANDLE requests[2];
        DWORD count = 0;
        for (const HANDLE request : {consoleRequest(), namedRequest()})
            if (request != nullptr)
                requests[count++] = request;
        if (count == 0)
            return;
        if (WaitForMultipleObjects(count, requests, FALSE, INFINITE) < WAIT_OBJECT_0 + count)
            stop();
    }).detach();
}

} // namespace vantle
