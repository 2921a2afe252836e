// Download throughput and resume cost against nginx on loopback.
//  - BM_HttpDownLoad: a 200 MB file by HttpDownLoad (worker thread, libcurl,
//    each chunk written at once, progress fields updated) into a new file;
//  - BM_CurlCommand: the same file by curl's command-line tool
//    ("curl -s -o FILE URL", process start included) to the same folder;
//  - BM_Resume / BM_ResumeKnownTotal: picking up a file that misses its last
//    byte: HEAD + ranged GET of one byte, and the ranged GET alone;
//  - BM_DownLoadStarts / BM_ThreadPerStart: the caller's time for 1,000
//    DownLoad calls against creating 1,000 threads.
// Repetitions of all of them interleave; medians are compared.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "bench_ratio.h"
#include "http_servers.h"
#include "net/download_lua.h"
#include "net/http_download.h"
#include "net/worker_thread.h"
#include "platform/core/dispatcher.h"
#include "platform/lua/lua_state.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace gs::nettest;

constexpr size_t kBigSize = 200u << 20;
constexpr size_t kResumeSize = 1u << 20;

struct Fixture {
    fs::path dir;
    NginxServer nginx;
    std::string curl;
    bool ok = false;
    Fixture() {
        dir = fs::temp_directory_path() / ("gs-bench-download-" + std::to_string(::getpid()));
        fs::create_directories(dir / "www");
        std::mt19937_64 rng(5);
        std::vector<uint64_t> block(1 << 17);  // 1 MB
        std::ofstream big(dir / "www/big", std::ios::binary);
        for (size_t written = 0; written < kBigSize; written += block.size() * 8) {
            for (auto& v : block) v = rng();
            big.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        big.close();
        std::ofstream(dir / "www/resume", std::ios::binary) << std::string(kResumeSize, 'r');
        curl = FindProgram({"/usr/bin/curl", "curl"}).value_or("");
        ok = nginx.Start(dir / "nginx", dir / "www");
        if (!ok) std::fprintf(stderr, "%s\n", nginx.error().c_str());
    }
    ~Fixture() {
        nginx.Stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

bool Download(const std::string& url, const fs::path& out, int64_t total) {
    gs::HttpDownLoad d;
    d.DownLoad(url, out.string(), total, 0, 0);
    while (!d.isStop()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return d.isDone();
}

void BM_HttpDownLoad(benchmark::State& state) {
    if (!F().ok) return state.SkipWithError("nginx did not start");
    const fs::path out = F().dir / "out-shell";
    for (auto _ : state) {
        if (!Download(F().nginx.Url("/big"), out, kBigSize)) state.SkipWithError("download failed");
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_CurlCommand(benchmark::State& state) {
    if (!F().ok || F().curl.empty()) return state.SkipWithError("nginx or the curl command is missing");
    const fs::path out = F().dir / "out-curl";
    const std::string url = F().nginx.Url("/big"), path = out.string();
    for (auto _ : state) {
        std::vector<char*> argv{const_cast<char*>(F().curl.c_str()), const_cast<char*>("-s"),
                                const_cast<char*>("-o"), const_cast<char*>(path.c_str()),
                                const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = -1;
        int status = 1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(pid, &status, 0) != pid || status != 0)
            state.SkipWithError("curl failed");
        state.PauseTiming();
        if (fs::file_size(out) != kBigSize) state.SkipWithError("curl wrote a short file");
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void ResumeOneByte(benchmark::State& state, int64_t total) {
    if (!F().ok) return state.SkipWithError("nginx did not start");
    const fs::path out = F().dir / "out-resume";
    const std::string head(kResumeSize - 1, 'r');
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(out, std::ios::binary | std::ios::trunc) << head;
        state.ResumeTiming();
        if (!Download(F().nginx.Url("/resume"), out, total)) state.SkipWithError("resume failed");
    }
}
void BM_Resume(benchmark::State& state) { ResumeOneByte(state, 0); }
void BM_ResumeKnownTotal(benchmark::State& state) { ResumeOneByte(state, kResumeSize); }

// 1,000 downloads started in one go, as a frame that starts a whole update
// would: the time of the DownLoad calls on the calling thread, per call.
// Each download's file is already complete (total given), so its worker only
// opens the file and ends; the workers' own time is not measured, only the
// caller's. Baseline: the same 1,000 starts the way DownLoad used to make
// them, one std::thread created by the caller per start, running the same
// open-and-check of the file.
constexpr int kStarts = 1000;

void BM_DownLoadStarts(benchmark::State& state) {
    const fs::path file = F().dir / "complete";
    std::ofstream(file, std::ios::binary) << std::string(100, 'c');
    const std::string url = "http://127.0.0.1:1/never-asked";
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<gs::HttpDownLoad>> downloads;
        downloads.reserve(kStarts);
        for (int i = 0; i < kStarts; ++i) downloads.push_back(std::make_unique<gs::HttpDownLoad>());
        state.ResumeTiming();
        for (auto& d : downloads) d->DownLoad(url, file.string(), 100, 0, 0);
        state.PauseTiming();
        bool allDone = true;
        for (auto& d : downloads) {
            while (!d->isStop()) std::this_thread::sleep_for(std::chrono::microseconds(50));
            allDone = allDone && d->isDone();
        }
        downloads.clear();
        gs::BackgroundThreads::Instance().JoinAll();
        state.ResumeTiming();
        if (!allDone) {
            state.SkipWithError("a start did not complete");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kStarts);
}

void BM_ThreadPerStart(benchmark::State& state) {
    const fs::path file = F().dir / "complete";
    std::ofstream(file, std::ios::binary) << std::string(100, 'c');
    const std::string path = file.string();
    std::atomic<int> done{0};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        state.PauseTiming();
        threads.reserve(kStarts);
        state.ResumeTiming();
        for (int i = 0; i < kStarts; ++i) {
            threads.emplace_back([&done, path] {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
                done.fetch_add(1);
            });
        }
        state.PauseTiming();
        for (auto& t : threads) t.join();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStarts);
}

// The same 1,000 starts from a Lua loop, through the binding (argument
// checks, and the running download's keep-alive entry for its Lua object).
void BM_DownLoadStartsFromLua(benchmark::State& state) {
    const fs::path file = F().dir / "complete";
    std::ofstream(file, std::ios::binary) << std::string(100, 'c');
    gs::lua::LuaState lua;
    gs::RegisterDownloadLua(lua);
    lua_pushstring(lua.L(), file.string().c_str());
    lua_setglobal(lua.L(), "path");
    lua.DoString(R"(
        function Make(n) list = {} for i = 1, n do list[i] = HttpDownLoad.New() end end
        function StartAll() for i = 1, #list do list[i]:DownLoad("http://127.0.0.1:1/never-asked", path, 100, 0, 0) end end
        function AllStopped() for i = 1, #list do if list[i].progress ~= 1 then return false end end return true end
    )");
    for (auto _ : state) {
        state.PauseTiming();
        lua.DoString("Make(" + std::to_string(kStarts) + ")");
        state.ResumeTiming();
        lua.DoString("StartAll()");
        state.PauseTiming();
        gs::BackgroundThreads::Instance().JoinAll();
        gs::MainThreadDispatcher::Instance().Drain();
        lua.DoString("assert(AllStopped(), 'a start did not complete'); list = nil; collectgarbage()");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStarts);
}

BENCHMARK(BM_DownLoadStarts)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownLoadStartsFromLua)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ThreadPerStart)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_HttpDownLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Resume)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ResumeKnownTotal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // Defaults: 9 interleaved repetitions; flags on the command line win.
    std::vector<char*> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {reps, interleave, aggregates});
    int n = static_cast<int>(args.size());
    // Time per byte: lower is better, so curl / ours is the throughput ratio.
    return gs::bench::RunWithRatios(n, args.data(), {{"BM_HttpDownLoad/iterations:1/real_time", "BM_CurlCommand/iterations:1/real_time", "<= 1.11 (throughput >= 0.9)"},
         {"BM_DownLoadStarts/iterations:5/real_time", "BM_ThreadPerStart/iterations:5/real_time",
          "reported; the goal is <= 5 us per start, i.e. <= 5 ms per iteration of 1,000"},
         {"BM_DownLoadStartsFromLua/iterations:5/real_time", "BM_ThreadPerStart/iterations:5/real_time",
          "reported; the goal is <= 5 us per start, i.e. <= 5 ms per iteration of 1,000"}});
}
