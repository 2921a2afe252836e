// Reading a script the way the script reader does (Bundle::ReadText: the
// name looked up in an open bundle, the bytes copied out, no asset object)
// against the baseline of record: a copy of the same bytes out of a plain
// file mapped once (goal: <= 1.5 at 4 KB); pread of a plain, already open
// file is reported beside it, and so is the form games use through GetAsset
// (load the text asset, copy its bytes out, destroy the asset). Also the first read of a freshly opened bundle of
// 10,000 assets against one of 10 (goal: <= 5), and closing and reopening.
// The ratios are printed at the end of the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../common/bench_ratio.h"
#include "platform/bundle/bundle.h"
#include "platform/bundle/bundle_file.h"
#include "platform/bundle/bundle_writer.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path dir;
    gs::Bundle* bundle = nullptr;
    std::map<int64_t, int> plainFiles;  // size -> open descriptor
    std::map<int64_t, const uint8_t*> mappedFiles;  // size -> the plain file mapped once

    Fixture() {
        dir = fs::temp_directory_path() / ("gs_bench_bundle_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        gs::BundleWriter writer("bench/scripts");
        std::mt19937 rng(42);
        for (int64_t size : {int64_t{4096}, int64_t{1} << 20}) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            for (auto& b : bytes) b = static_cast<uint8_t>(rng());
            writer.AddAsset(AssetName(size), gs::bundle_format::EntryType::Text, bytes);
            const fs::path plain = dir / ("plain_" + std::to_string(size));
            std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
            plainFiles[size] = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
            void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, plainFiles[size], 0);
            mappedFiles[size] = map == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(map);
        }
        writer.WriteFile((dir / "scripts").string(), true);
        bundle = gs::Bundle::LoadFromFile((dir / "scripts").string(), 8);
    }
    ~Fixture() {
        for (auto& [size, map] : mappedFiles)
            if (map) ::munmap(const_cast<uint8_t*>(map), static_cast<size_t>(size));
        for (auto& [size, fd] : plainFiles) ::close(fd);
        gs::Bundle::Shutdown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string AssetName(int64_t size) { return "assets/encodelua/lua/bench_" + std::to_string(size) + ".lua.bytes"; }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

// The script reader's read: by file name, as scripts are, into a string.
void BM_BundleReadText(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string name = "bench_" + std::to_string(state.range(0)) + ".lua.bytes";
    for (auto _ : state) {
        std::optional<std::string> bytes = f.bundle->ReadText(name);
        benchmark::DoNotOptimize(bytes->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same while the bundle holds another loaded asset, as a game's bundle
// often does: the loaded-object check is a real hash lookup then.
void BM_BundleReadTextWithALoadedAsset(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string name = "bench_" + std::to_string(state.range(0)) + ".lua.bytes";
    const std::string other = "bench_" + std::to_string(state.range(0) == 4096 ? 1 << 20 : 4096) + ".lua.bytes";
    gs::Handle<gs::TextAsset> held(f.bundle->LoadAsset<gs::TextAsset>(other));
    for (auto _ : state) {
        std::optional<std::string> bytes = f.bundle->ReadText(name);
        benchmark::DoNotOptimize(bytes->data());
        benchmark::ClobberMemory();
    }
    gs::DestroyAsset(held.Get());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What a GetAsset of a text followed by its destruction costs: the asset
// object made, adopted by the bundle and destroyed (the script reader's way
// before ReadText).
void BM_BundleTextAsset(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string name = "bench_" + std::to_string(state.range(0)) + ".lua.bytes";
    for (auto _ : state) {
        auto* asset = f.bundle->LoadAsset<gs::TextAsset>(name);
        std::vector<uint8_t> bytes = asset->CopyBytes();
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
        gs::DestroyAsset(asset);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PreadPlainFile(benchmark::State& state) {
    Fixture& f = TheFixture();
    const int fd = f.plainFiles.at(state.range(0));
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // An uninitialised buffer: the baseline pays for nothing but the read.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        if (::pread(fd, bytes.get(), size, 0) != static_cast<ssize_t>(size)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The baseline of record for the warm read: the same bytes copied into a
// new vector (as CopyBytes makes one) from a plain file mapped once and
// resident, with no name lookup and no asset object.
void BM_CopyFromMappedFile(benchmark::State& state) {
    Fixture& f = TheFixture();
    const uint8_t* map = f.mappedFiles.at(state.range(0));
    if (!map) {
        state.SkipWithError("mmap failed");
        return;
    }
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint8_t> bytes(map, map + size);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PreadPlainFile)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CopyFromMappedFile)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BundleReadText)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BundleReadTextWithALoadedAsset)->Arg(4096);
BENCHMARK(BM_BundleTextAsset)->Arg(4096)->Arg(1 << 20);

// Closing a bundle and opening it again (the file unchanged), with one asset
// loaded and read in between, for bundles of 10 and of 10,000 small assets:
// the cost should not grow with the number of assets.
std::string ManyAssetBundle(int count) {
    Fixture& f = TheFixture();
    const fs::path path = f.dir / ("many_" + std::to_string(count));
    if (!fs::exists(path)) {
        gs::BundleWriter writer("bench/many_" + std::to_string(count));
        const std::vector<uint8_t> bytes(64, 'x');
        for (int i = 0; i < count; ++i)
            writer.AddAsset("assets/bench/many/asset_" + std::to_string(i) + ".txt", gs::bundle_format::EntryType::Text, bytes);
        writer.WriteFile(path.string(), true);
    }
    return path.string();
}

void BM_CloseReopen(benchmark::State& state) {
    const std::string path = ManyAssetBundle(static_cast<int>(state.range(0)));
    gs::Bundle* bundle = gs::Bundle::LoadFromFile(path, 8);
    for (auto _ : state) {
        auto* asset = bundle->LoadAsset<gs::TextAsset>("asset_7.txt");
        benchmark::DoNotOptimize(asset->CopyBytes());
        bundle->Unload(true);
        bundle = gs::Bundle::LoadFromFile(path, 8);
    }
    bundle->Unload(true);
}
BENCHMARK(BM_CloseReopen)->Arg(10)->Arg(10000);

// The first asset read of a bundle opened fresh (nothing kept from an
// earlier open: the file is mapped and its index made ready), then closed,
// for bundles of 10 and of 10,000 small assets: with the index read in
// place the cost should not follow the number of assets.
void BM_FirstGetAsset(benchmark::State& state) {
    const std::string path = ManyAssetBundle(static_cast<int>(state.range(0)));
    const std::string name = "asset_" + std::to_string(state.range(0) / 2) + ".txt";
    for (auto _ : state) {
        gs::BundleFile::ForgetParsedFiles();
        gs::Bundle* bundle = gs::Bundle::LoadFromFile(path, 8);
        auto* asset = bundle->LoadAsset<gs::TextAsset>(name);
        benchmark::DoNotOptimize(asset->CopyBytes());
        bundle->Unload(true);
    }
}
BENCHMARK(BM_FirstGetAsset)->Arg(10)->Arg(10000);

// The first read of a freshly opened bundle (nothing kept from an earlier
// open: the file is mapped and its index parsed) against opening a plain
// file, reading it whole and closing it. Both files are in the page cache.
void BM_FirstReadFreshBundle(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string path = (f.dir / "scripts").string();
    const std::string name = "bench_" + std::to_string(state.range(0)) + ".lua.bytes";
    f.bundle->Unload(true);
    for (auto _ : state) {
        gs::BundleFile::ForgetParsedFiles();
        gs::Bundle* bundle = gs::Bundle::LoadFromFile(path, 8);
        auto* asset = bundle->LoadAsset<gs::TextAsset>(name);
        std::vector<uint8_t> bytes = asset->CopyBytes();
        benchmark::DoNotOptimize(bytes.data());
        bundle->Unload(true);
    }
    f.bundle = gs::Bundle::LoadFromFile(path, 8);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenReadPlainFile(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::string path = (f.dir / ("plain_" + std::to_string(state.range(0)))).string();
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        if (fd < 0 || ::pread(fd, bytes.get(), size, 0) != static_cast<ssize_t>(size)) state.SkipWithError("read failed");
        ::close(fd);
        benchmark::DoNotOptimize(bytes.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenReadPlainFile)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_FirstReadFreshBundle)->Arg(4096)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
    return gs::bench::RunWithRatios(
        argc, argv,
        {{"BM_CloseReopen/10000", "BM_CloseReopen/10", "<= 2"},
         {"BM_FirstGetAsset/10000", "BM_FirstGetAsset/10", "<= 5"},
         {"BM_BundleReadText/4096", "BM_CopyFromMappedFile/4096", "<= 1.5"},
         {"BM_BundleReadText/1048576", "BM_CopyFromMappedFile/1048576", "report"},
         {"BM_BundleReadTextWithALoadedAsset/4096", "BM_CopyFromMappedFile/4096", "report (a loaded asset)"},
         {"BM_BundleTextAsset/4096", "BM_CopyFromMappedFile/4096", "report (GetAsset form)"},
         {"BM_BundleTextAsset/1048576", "BM_CopyFromMappedFile/1048576", "report (GetAsset form)"},
         {"BM_FirstReadFreshBundle/4096", "BM_OpenReadPlainFile/4096", "report"},
         {"BM_FirstReadFreshBundle/1048576", "BM_OpenReadPlainFile/1048576", "report"},
         {"BM_BundleReadText/4096", "BM_PreadPlainFile/4096", "report (pread)"},
         {"BM_BundleReadText/1048576", "BM_PreadPlainFile/1048576", "report (pread)"}});
}
