// A browser loads the web app's files, one request each. Measures the web folder's answer from memory for
// a 1 KiB file, as the node gives it on its accepting thread: in a folder whose path passes no link
// (`/0`), and in one reached through a link (`/1`), where the file's real location is asked of the system.
#include "VantleNodeKit/Node/Server/WebFolder.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace vantle;
namespace fs = std::filesystem;

// A web folder with one 1 KiB file, and a link to it; removed at the program's end.
class Folder {
public:
    Folder() {
        fs::create_directories(real);
        std::ofstream(real / "kib.html") << std::string(1024, 'a');
        fs::create_directory_symlink(real, linked);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove(linked, ignored);
        fs::remove_all(real, ignored);
    }

    const fs::path base = fs::canonical(fs::temp_directory_path());
    const fs::path real = base / ("vantle-bench-web-" + std::to_string(::getpid()));
    const fs::path linked = base / ("vantle-bench-web-link-" + std::to_string(::getpid()));
};

Folder folder;

void BM_WebFileFromMemory(benchmark::State& state) {
    const WebFolder web(state.range(0) == 0 ? folder.real : folder.linked);
    for (auto _ : state) {
        std::optional<HTTPServerResponse> answer = web.answerFromMemory("GET", "/kib.html");
        if (!answer || answer->body.size() != 1024) {
            state.SkipWithError("the file was not answered from memory");
            return;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_WebFileFromMemory)->Arg(0)->Arg(1);

} // namespace
