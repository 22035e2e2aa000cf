#include "VantleNodeKit/Node/NodeInfo.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "version") {
        std::puts(vantle::NodeInfo::versionLine().c_str());
        return 0;
    }
    std::fputs("usage: vantle-node version\n", stdout);
    return argc < 2 ? 0 : 2;
}
