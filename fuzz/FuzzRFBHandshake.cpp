// The bytes of a VNC server, fed to the node's side of the RFB security handshake over a
// real loopback connection: whatever the server says, the handshake must end with success
// or a failure whose text is one the user can be shown, never waiting for bytes the server
// will not send. The first byte chooses the length of the password taken from the bytes
// after it.
#include "Platform/Socket.h"
#include "Platform/Unicode.h"
#include "Platform/posix/DescriptorNumber.h"
#include "VantleNodeKit/Net/VNC/RFBHandshake.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>

using namespace vantle;

namespace {

constexpr std::size_t longestInput = 16384; // well inside a loopback socket's buffer

// Lets go of a connection with a reset rather than a close: thousands of runs a second
// must not leave their connections waiting in TIME_WAIT.
void drop(std::shared_ptr<Socket>& socket) {
    linger immediately{1, 0};
    ::setsockopt(descriptorOf(socket->handle()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    socket.reset();
}

bool knownRefusal(const std::string& text) {
    constexpr std::string_view refusedPrefix = "VNC 서버가 거절했어요: ";
    if (text.starts_with(refusedPrefix)) {
        return Unicode::isWellFormed(text);
    }
    return text == "VNC 서버가 아닌 것이 포트에서 답했어요" || text == "VNC 서버와 인사하지 못했어요" ||
           text == RFBHandshake::passwordMismatch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > longestInput) {
        return 0;
    }
    static const std::shared_ptr<Socket> listener = Socket::listen("127.0.0.1", 0, 16);
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t passwordLength = std::min<std::size_t>(data[0] % 12, input.size());
    std::string_view password = input.substr(0, passwordLength);
    std::string_view serverBytes = input.substr(passwordLength);

    std::shared_ptr<Socket> node = Socket::connect("127.0.0.1", listener->localPort());
    std::shared_ptr<Socket> server = listener->accept();
    server->write(serverBytes);
    server->shutdownWrite(); // the end of the stream stands for the server falling silent
    try {
        RFBHandshake::authenticate(*node, password, 5);
    } catch (const RFBHandshake::Failure& failure) {
        if (failure.kind() == RFBHandshake::Failure::Kind::refused && !knownRefusal(failure.text())) {
            std::abort();
        }
    }
    // The server side first: it has sent its end of the stream already, and closing the
    // side that did so first would otherwise leave it in TIME_WAIT.
    drop(server);
    drop(node);
    return 0;
}
