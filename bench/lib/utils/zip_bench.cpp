// ZIP add and extract of 1,000 files of 64 KiB, beside Info-ZIP's zip and unzip on
// the same files. BM_ZipVersusInfoZip reports ours / theirs as "add_ratio" and
// "extract_ratio" (below 1 means we are faster). Needs zip and unzip on the PATH.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

#include "lib/utils/zip.h"

namespace {

namespace fs = std::filesystem;

// Writes 1,000 files of 64 KiB each into a per-process temporary folder. The content is drawn with
// a fixed seed, so every run produces the same files. The destructor removes the whole folder,
// including the archives and the extraction folders. Because the error_code overload is used,
// cleanup failures are ignored instead of thrown.
struct TFixture {
  fs::path Root;
  std::vector<std::string> Names;
  TFixture() {
    // Using the process id in the name keeps parallel runs from sharing a folder.
    Root = fs::temp_directory_path() / ("vantrel-zip-bench-" + std::to_string(::getpid()));
    fs::create_directories(Root / "src");
    std::mt19937 rng(3);
    std::vector<char> data(64 * 1024);
    for (int i = 0; i < 1000; ++i) {
      // Text-like data: compressible, not trivially.
      for (auto& c : data) c = "the quick brown fox jumps over a lazy dog 0123456789\n"[rng() % 52];
      const std::string name = "f" + std::to_string(i) + ".txt";
      std::ofstream(Root / "src" / name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
      Names.push_back(name);
    }
  }
  ~TFixture() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
};

// The function-local static creates the files on first use. That happens before any timed loop
// starts, and the files are removed at program exit.
TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

double Seconds(const std::function<void()>& AWork) {
  const auto t0 = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void OurAdd(const fs::path& AArchive) {
  vantrel::TVantrelZipFile zip;
  zip.Open(AArchive.string(), vantrel::zmWrite);
  // Each entry is stored under its bare file name, matching what zip records when run inside src.
  for (const auto& name : Fixture().Names) zip.Add((Fixture().Root / "src" / name).string(), name);
  zip.Close();
}

void OurExtract(const fs::path& AArchive, const fs::path& ATarget) {
  vantrel::TVantrelZipFile::ExtractZipFile(AArchive.string(), ATarget.string());
}

void BM_ZipAdd(benchmark::State& state) {
  const fs::path archive = Fixture().Root / "ours.zip";  // the files exist before timing starts
  for (auto _ : state) OurAdd(archive);
  // Each iteration counts 1000 * 64 * 1024 = 65,536,000 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * 1000 * 64 * 1024);
}
BENCHMARK(BM_ZipAdd)->Unit(benchmark::kMillisecond);

void BM_ZipExtract(benchmark::State& state) {
  const fs::path archive = Fixture().Root / "ours.zip";
  // The archive is written once, outside the timed loop, so only extraction is measured.
  OurAdd(archive);
  for (auto _ : state) OurExtract(archive, Fixture().Root / "out");
  state.SetBytesProcessed(int64_t(state.iterations()) * 1000 * 64 * 1024);
}
BENCHMARK(BM_ZipExtract)->Unit(benchmark::kMillisecond);

void BM_ZipVersusInfoZip(benchmark::State& state) {
  // The shell's command -v gives a nonzero status if either tool is missing.
  if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    state.SkipWithError("zip/unzip not installed");
    return;
  }
  const fs::path root = Fixture().Root;
  double oursAdd = 0, theirsAdd = 0, oursExtract = 0, theirsExtract = 0;
  for (auto _ : state) {
    // Removing both archives means each add starts from nothing, rather than updating an existing
    // archive.
    fs::remove(root / "ours.zip");
    fs::remove(root / "theirs.zip");
    oursAdd += Seconds([&] { OurAdd(root / "ours.zip"); });
    theirsAdd += Seconds([&] {
      std::system(("cd " + (root / "src").string() + " && zip -q ../theirs.zip *.txt").c_str());
    });
    // Both extractors read the same archive, made by zip, and write into separate folders.
    oursExtract += Seconds([&] { OurExtract(root / "theirs.zip", root / "out1"); });
    theirsExtract += Seconds([&] {
      // The -o flag overwrites without prompting, so later iterations do not stop waiting for
      // input.
      std::system(("unzip -q -o " + (root / "theirs.zip").string() + " -d " + (root / "out2").string()).c_str());
    });
  }
  // These are ratios of times summed over the three iterations.
  state.counters["add_ratio"] = oursAdd / theirsAdd;
  state.counters["extract_ratio"] = oursExtract / theirsExtract;
}
BENCHMARK(BM_ZipVersusInfoZip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
