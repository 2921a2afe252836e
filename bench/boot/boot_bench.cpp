// Starting the runner: `gameshell run` of the packed demo on the virtual
// clock (--step 1/60) until its first frame is over, against the floor of
// starting a process that runs Lua: `luajit -e ''` (the LuaJIT interpreter
// of the same branch, starting, running an empty chunk and exiting).
//
// Both sides are whole processes, started with posix_spawn and waited for,
// with their output to /dev/null: the subject pays for loading and linking
// its libraries, reading the settings and prefs, the boot scene, opening the
// catalogue and the first frame, and then its shutdown; the baseline pays
// for its own (much smaller) start and exit. Goal: the subject under 25 ms
// (its time is printed with the ratio).
//
// The fixture packs the demo once per run the way scripts/demo does (its
// generated configuration modules point at no server; the game does not get
// that far in one frame) into a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs `argv` with its output to /dev/null; its exit status, or -1.
int RunProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct PackedDemo {
    fs::path dir;
    bool ok = false;
    PackedDemo() {
        dir = fs::temp_directory_path() / ("gs_bench_boot_" + std::to_string(::getpid()));
        const fs::path project = dir / "project";
        std::error_code ec;
        fs::create_directories(dir);
        fs::copy(GS_DEMO_DIR, project, fs::copy_options::recursive, ec);
        if (ec) return;
        const fs::path assets = project / "assets";
        fs::create_directories(assets / "proto");
        fs::create_directories(assets / "fonts");
        fs::copy_file(GS_DEMO_PB, assets / "proto" / "demo.pb", fs::copy_options::overwrite_existing, ec);
        if (ec) return;
        fs::copy_file(GS_CJK_FONT, assets / "fonts" / "wqy-microhei.ttc", fs::copy_options::overwrite_existing, ec);
        if (ec) return;
        const fs::path game = assets / "encodelua" / "lua" / "game";
        WriteText(game / "serverconfig.lua", "return { host = \"127.0.0.1\", port = 1 }\n");
        WriteText(game / "downloadconfig.lua",
                  "return { url = \"http://127.0.0.1:1/none.pkg\", name = \"none.pkg\", size = 1, md5 = \"0\" }\n");
        WriteText(game / "updateconfig.lua", "return { path = \"" + (dir / "none.pkg").string() + "\", version = 2 }\n");
        ok = RunProcess({GS_GAMEPACK, "build", "--quiet", project.string(), (dir / "content").string()}) == 0;
    }
    ~PackedDemo() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // GS_BOOT_BENCH_GAMESHELL names another runner binary to time (another
    // build, for a before-and-after figure); by default the one built here.
    static std::string Runner() {
        const char* other = std::getenv("GS_BOOT_BENCH_GAMESHELL");
        return other && *other ? other : GS_GAMESHELL;
    }
    std::vector<std::string> RunArgs() const {
        return {Runner(),
                "run",
                (dir / "content").string(),
                "--data-dir",
                (dir / "data").string(),
                "--prefs",
                (dir / "prefs.json").string(),
                "--settings",
                std::string(GS_DEMO_DIR) + "/settings.json",
                "--step",
                "0.0166666667",
                "--frames",
                "1"};
    }
};

std::unique_ptr<PackedDemo> g_demo;

void BM_GameshellRunToFirstFrame(benchmark::State& state) {
    if (!g_demo) g_demo = std::make_unique<PackedDemo>();
    if (!g_demo->ok) {
        state.SkipWithError("the demo could not be packed");
        return;
    }
    const std::vector<std::string> args = g_demo->RunArgs();
    for (auto _ : state) {
        if (RunProcess(args) != 0) {
            state.SkipWithError("gameshell run failed");
            break;
        }
    }
}
BENCHMARK(BM_GameshellRunToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_LuajitEmptyChunk(benchmark::State& state) {
    const std::vector<std::string> args = {GS_LUAJIT, "-e", ""};
    for (auto _ : state) {
        if (RunProcess(args) != 0) {
            state.SkipWithError("luajit failed");
            break;
        }
    }
}
BENCHMARK(BM_LuajitEmptyChunk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = gs::bench::RunWithRatios(
        argc, argv, {{"BM_GameshellRunToFirstFrame", "BM_LuajitEmptyChunk", "reported; the subject <= 25 ms", true}});
    g_demo.reset();
    return status;
}
