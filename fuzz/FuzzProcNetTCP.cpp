// The kernel's socket tables are read as text: no row, however cut or mangled, may crash the reader,
// and every listener it reports must be one the ranks and ports of the listing can take as they are.
#include "VantleNodeKit/Net/Ports/ProcNetTCP.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantle;

namespace {

bool isAddress(const std::string& text) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view table(reinterpret_cast<const char*>(data), size);
    std::size_t rows = 1;
    for (const char c : table)
        rows += c == '\n';
    const auto listeners = ProcNetTCP::listeners(table);
    if (listeners.size() > rows)
        std::abort();
    for (const auto& listener : listeners)
        if (listener.port < 0 || listener.port > 65535 || !isAddress(listener.address))
            std::abort();
    return 0;
}
