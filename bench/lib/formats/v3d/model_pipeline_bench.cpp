// The model pipeline: a 100k-triangle model saved to and loaded from ".v3d" in the four
// body variants (file size; MB/s of body data, that is of the uncompressed JSON text or
// BSON document, so that zipped and plain variants compare), 500 imports into one
// in-memory assets package (stream-held files and ".v3d" models), how the cost of an
// import grows with the package (1,000 small models into one package), and how the cost
// of saving a package grows with it (1,000 and 2,000 small models, against their load),
// and the memory a save of a large file-bound package takes (in place, as another file,
// into a stream; packages of 16 and 64 MB).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "lib/defs/def_types.h"
#include "lib/formats/assets_manager.h"
#include "lib/formats/exporter.h"
#include "lib/formats/loader.h"
#include "lib/formats/model.h"
#include "lib/formats/v3d/v3d_exporter.h"
#include "lib/formats/v3d/v3d_loader.h"
#include "platform/rtl/streams.h"

namespace {

using namespace vantrel;

void EnsureUnits() {
  static std::once_flag LOnce;
  std::call_once(LOnce, [] {
    InitializeExporter();
    InitializeLoader();
    InitializeAssetsManager();
    InitializeModel();
    InitializeV3DExporter();
    InitializeV3DLoader();
  });
}

// A grid of ATriangles triangles with normals and texture coordinates, split over meshes
// of at most 20k triangles as importers produce them.
std::unique_ptr<TModelDef> MakeModel(int ATriangles) {
  auto LModel = std::make_unique<TModelDef>();
  LModel->SetId("Bench");
  std::mt19937 LRandom(5);
  std::uniform_real_distribution<float> LNoise(-0.01f, 0.01f);
  auto* LMaterial = new TMaterialDef(LModel.get(), "Stone");
  for (int LDone = 0, LMesh = 0; LDone < ATriangles; ++LMesh) {
    const int LCount = std::min(20000, ATriangles - LDone);
    const int LColumns = LCount / 2 + 1;
    auto* LDef = new TMeshDef(LModel.get());
    LDef->SetId("Mesh_" + std::to_string(LMesh));
    std::vector<TVertexData> LVertices;
    for (int I = 0; I < LColumns + 1; ++I)
      for (int J = 0; J < 2; ++J) {
        TVertexData V;
        V.Position = {float(I) * 0.1f + LNoise(LRandom), float(J) + LNoise(LRandom), float(LMesh)};
        V.Normal = {0, 0, 1};
        V.TexCoords.push_back({float(I) / float(LColumns), float(J)});
        LVertices.push_back(V);
      }
    std::vector<uint32_t> LIndices;
    for (int T = 0; T < LCount; ++T) {
      const uint32_t B = uint32_t(T / 2) * 2;
      if (T % 2 == 0)
        LIndices.insert(LIndices.end(), {B, B + 2, B + 1});
      else
        LIndices.insert(LIndices.end(), {B + 1, B + 2, B + 3});
    }
    LDef->AddVertices(LVertices, 0, int(LVertices.size()));
    LDef->AddIndices(LIndices, 0, int(LIndices.size()), 0);
    LModel->AddMesh(LDef);
    LDef->SetMaterialReference(LMaterial);
    LDone += LCount;
  }
  return LModel;
}

TModelDef& Model() {
  static std::unique_ptr<TModelDef> LModel = MakeModel(100000);
  return *LModel;
}

struct TVariant {
  TVantrelV3DFormat Format;
  TVantrelV3DOptions Options;
};
const TVariant CVariants[] = {{TVantrelV3DFormat::JSONFormat, {}},
                              {TVantrelV3DFormat::JSONFormat, {TVantrelV3DOption::Zipped}},
                              {TVantrelV3DFormat::BSONFormat, {}},
                              {TVantrelV3DFormat::BSONFormat, {TVantrelV3DOption::Zipped}}};
const char* const CVariantNames[] = {"json", "json_zipped", "bson", "bson_zipped"};

// Bytes of the body before compression.
int64_t BodyBytes(const TVariant& AVariant);

TBytes Save(const TVariant& AVariant) {
  TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
  LExporter->SetFormat(AVariant.Format);
  LExporter->SetOptions(AVariant.Options);
  TBytesStream LStream;
  LExporter->SaveToStream(&Model(), LStream);
  return LStream.Bytes();
}

int64_t BodyBytes(const TVariant& AVariant) {
  TVariant LPlain = AVariant;
  LPlain.Options.Exclude(TVantrelV3DOption::Zipped);
  return int64_t(Save(LPlain).size()) - V3DHeaderSize;
}

void BM_V3DSave(benchmark::State& state) {
  EnsureUnits();
  const TVariant& LVariant = CVariants[state.range(0)];
  size_t LSize = 0;
  for (auto _ : state) LSize = Save(LVariant).size();
  state.SetLabel(CVariantNames[state.range(0)]);
  state.counters["file_bytes"] = double(LSize);
  state.SetBytesProcessed(int64_t(state.iterations()) * BodyBytes(LVariant));
}
BENCHMARK(BM_V3DSave)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_V3DLoad(benchmark::State& state) {
  EnsureUnits();
  const TBytes LData = Save(CVariants[state.range(0)]);
  TObjectPtr<TVantrelLoaderV3D> LLoader(New<TVantrelLoaderV3D>());
  for (auto _ : state) {
    TPointerStream LStream(LData.data(), int64_t(LData.size()));
    std::unique_ptr<TModelDef> LDef(LLoader->LoadModelDefFromStream(&LStream, nullptr, "bench.v3d"));
    benchmark::DoNotOptimize(LDef.get());
  }
  state.SetLabel(CVariantNames[state.range(0)]);
  state.counters["file_bytes"] = double(LData.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * BodyBytes(CVariants[state.range(0)]));
}
BENCHMARK(BM_V3DLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration ATime) { return std::chrono::duration<double, std::milli>(ATime).count(); }

// The calling thread's CPU time, which a busy machine does not stretch.
double ThreadCpuMs() {
  timespec LTime;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &LTime);
  return double(LTime.tv_sec) * 1e3 + double(LTime.tv_nsec) / 1e6;
}

// 500 imports of 1 KB text files into one in-memory package ("Cache", as the demo's).
void BM_Import500FilesIntoAnInMemoryPackage(benchmark::State& state) {
  EnsureUnits();
  const std::string LText(1024, 'x');
  for (auto _ : state) {
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
    for (int I = 0; I < 500; ++I) {
      TStringStream LData(LText);
      LPackage->GetAssetFromStream(4, "notes_" + std::to_string(I) + ".txt", &LData);
    }
    benchmark::DoNotOptimize(LPackage);
  }
  state.counters["imports/s"] = benchmark::Counter(500.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Import500FilesIntoAnInMemoryPackage)->Unit(benchmark::kMillisecond);

// A ".v3d" image (compact JSON) of a model of ATriangles triangles.
TBytes SmallModelImage(int ATriangles) {
  std::unique_ptr<TModelDef> LSmall = MakeModel(ATriangles);
  TObjectPtr<TVantrelV3DExporter> LExporter(New<TVantrelV3DExporter>());
  LExporter->SetOptions({});
  TBytesStream LImage;
  LExporter->SaveToStream(LSmall.get(), LImage);
  return LImage.Bytes();
}

// 500 imports of small ".v3d" models (about 200 triangles each): each is read, filed
// as model asset and written into the archive as V3D JSON.
void BM_Import500ModelsIntoAnInMemoryPackage(benchmark::State& state) {
  EnsureUnits();
  const TBytes LData = SmallModelImage(200);
  for (auto _ : state) {
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
    for (int I = 0; I < 500; ++I) {
      TPointerStream LStream(LData.data(), int64_t(LData.size()));
      TVantrelModelAsset::ImportFromStream(LPackage->GetGroup(0), "model_" + std::to_string(I) + ".v3d", &LStream, {});
    }
    benchmark::DoNotOptimize(LPackage);
  }
  state.counters["imports/s"] = benchmark::Counter(500.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Import500ModelsIntoAnInMemoryPackage)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 small ".v3d" models (20 triangles each) imported one after the other into one
// package, in memory (0) or bound to a file (1): the first 100 imports and the last 100
// are timed apart, each the fastest of the runs (other work on the machine only adds).
// An import whose cost grew with the package would make the last 100 dearer
// ("last_to_first" well above 1). The same spans are also measured in the importing
// thread's CPU time ("cpu_" counters), which a busy machine does not stretch.
void BM_ImportCostAsThePackageGrows(benchmark::State& state) {
  EnsureUnits();
  const TBytes LData = SmallModelImage(20);
  const bool LOnDisk = state.range(0) == 1;
  const std::string LFile = (std::filesystem::temp_directory_path() /
                             ("vantrel_import_bench_" + std::to_string(::getpid()) + ".zip")).string();
  double LFirst = 1e300, LLast = 1e300, LCpuFirst = 1e300, LCpuLast = 1e300;
  for (auto _ : state) {
    std::filesystem::remove(LFile);
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
    if (LOnDisk) LPackage->SetFilename(LFile);
    TClock::time_point LStart = TClock::now();
    double LCpuStart = ThreadCpuMs();
    for (int I = 0; I < 1000; ++I) {
      if (I == 900) {
        LStart = TClock::now();
        LCpuStart = ThreadCpuMs();
      }
      TPointerStream LStream(LData.data(), int64_t(LData.size()));
      LPackage->GetAssetFromStream(0, "model_" + std::to_string(I) + ".v3d", &LStream);
      if (I == 99) {
        LFirst = std::min(LFirst, Ms(TClock::now() - LStart));
        LCpuFirst = std::min(LCpuFirst, ThreadCpuMs() - LCpuStart);
      }
    }
    LLast = std::min(LLast, Ms(TClock::now() - LStart));
    LCpuLast = std::min(LCpuLast, ThreadCpuMs() - LCpuStart);
    benchmark::DoNotOptimize(LPackage);
  }
  std::filesystem::remove(LFile);
  state.SetLabel(LOnDisk ? "file" : "memory");
  state.counters["first100_ms"] = LFirst;
  state.counters["last100_ms"] = LLast;
  state.counters["last_to_first"] = LLast / LFirst;
  state.counters["cpu_first100_ms"] = LCpuFirst;
  state.counters["cpu_last100_ms"] = LCpuLast;
  state.counters["cpu_last_to_first"] = LCpuLast / LCpuFirst;
}
BENCHMARK(BM_ImportCostAsThePackageGrows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// A package of ACount small ".v3d" models (20 triangles each, as imported one by one),
// in memory (0) or bound to a file (1), saved (into a stream, or into its own file) and
// read back by a second manager. A save writes every entry again; one whose cost per
// entry grew with the package would make 2,000 models cost well over twice 1,000, while
// the read stays near-linear ("save_to_load" compares the two). Each figure is the
// fastest of the runs, in wall time and in the thread's CPU time ("cpu_" counters).
void BM_SavePackageOfSmallModels(benchmark::State& state) {
  EnsureUnits();
  const TBytes LData = SmallModelImage(20);
  const int LCount = int(state.range(0));
  const bool LOnDisk = state.range(1) == 1;
  const std::string LFile = (std::filesystem::temp_directory_path() /
                             ("vantrel_save_bench_" + std::to_string(::getpid()) + ".zip")).string();
  std::filesystem::remove(LFile);
  {
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Cache");
    if (LOnDisk) LPackage->SetFilename(LFile);
    for (int I = 0; I < LCount; ++I) {
      TPointerStream LStream(LData.data(), int64_t(LData.size()));
      LPackage->GetAssetFromStream(0, "model_" + std::to_string(I) + ".v3d", &LStream);
    }
    double LSave = 1e300, LLoad = 1e300, LCpuSave = 1e300, LCpuLoad = 1e300;
    int64_t LBytes = 0;
    for (auto _ : state) {
      TBytesStream LSaved;
      TClock::time_point LStart = TClock::now();
      double LCpuStart = ThreadCpuMs();
      if (LOnDisk)
        LPackage->SaveToFile(LFile, false);
      else
        LPackage->SaveToStream(LSaved);
      LSave = std::min(LSave, Ms(TClock::now() - LStart));
      LCpuSave = std::min(LCpuSave, ThreadCpuMs() - LCpuStart);

      TObjectPtr<TVantrelAssetsManager> LOther(New<TVantrelAssetsManager>(nullptr));
      TVantrelAssetsPackage* LRead = LOther->AddEmptyPackage("Read");
      LSaved.SetPosition(0);
      LStart = TClock::now();
      LCpuStart = ThreadCpuMs();
      if (LOnDisk)
        LRead->LoadFromFile(LFile);
      else
        LRead->LoadFromStream(LSaved);
      LLoad = std::min(LLoad, Ms(TClock::now() - LStart));
      LCpuLoad = std::min(LCpuLoad, ThreadCpuMs() - LCpuStart);
      if (LRead->GetGroup(0)->Assets()->Count() != LCount) state.SkipWithError("the package read back lacks models");
      LBytes = LOnDisk ? int64_t(std::filesystem::file_size(LFile)) : LSaved.Size();
    }
    state.SetLabel(LOnDisk ? "file" : "memory");
    state.counters["save_ms"] = LSave;
    state.counters["load_ms"] = LLoad;
    state.counters["save_to_load"] = LSave / LLoad;
    state.counters["cpu_save_ms"] = LCpuSave;
    state.counters["cpu_load_ms"] = LCpuLoad;
    state.counters["bytes"] = double(LBytes);
  }
  std::filesystem::remove(LFile);
}
BENCHMARK(BM_SavePackageOfSmallModels)
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The process's resident memory ("VmRSS") or its high-water mark ("VmHWM"), in bytes.
int64_t ResidentBytes(const std::string& AField) {
  std::ifstream LStatus("/proc/self/status");
  std::string LLine;
  while (std::getline(LStatus, LLine))
    if (LLine.rfind(AField + ":", 0) == 0) return std::stoll(LLine.substr(AField.size() + 1)) * 1024;
  return -1;
}

// A file-bound package holding one stream-held file of AMB megabytes of random bytes
// (deflate keeps their size), opened afresh from its file as a user opens a level, then
// saved in place (0), as another file (1) or into a stream on a file (2). Before the save
// the heap gives back what it keeps free and the kernel's high-water mark of resident
// memory is reset to what the process holds; "peak_rise_MB" is how far the save raised
// it, the largest of the runs. A save that held the archive in memory would raise it by
// the package's size or more; one that streams stays at its buffers, whatever the size.
void BM_SavePackagePeakMemory(benchmark::State& state) {
  EnsureUnits();
  const int64_t LBytes = state.range(0) << 20;
  const int LMode = int(state.range(1));
  const std::filesystem::path LDir =
      std::filesystem::temp_directory_path() / ("vantrel_peak_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(LDir);
  const std::string LFile = (LDir / "level.zip").string(), LCopy = (LDir / "copy.zip").string();
  {
    std::vector<char> LNoise(static_cast<size_t>(LBytes));
    std::mt19937 LRandom(11);
    for (char& C : LNoise) C = char(LRandom());
    std::ofstream((LDir / "noise.txt").string(), std::ios::binary).write(LNoise.data(), std::streamsize(LBytes));
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->AddEmptyPackage("Level");
    LPackage->SetFilename(LFile);
    LPackage->AddAssetFromFile((LDir / "noise.txt").string());
  }
  double LRise = 0;
  for (auto _ : state) {
    TObjectPtr<TVantrelAssetsManager> LManager(New<TVantrelAssetsManager>(nullptr));
    TVantrelAssetsPackage* LPackage = LManager->LoadPackageFromFile(LFile);
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t LBefore = ResidentBytes("VmRSS");
    if (LMode == 0) {
      LPackage->SaveToFile(LFile, false);
    } else if (LMode == 1) {
      LPackage->SaveToFile(LCopy, false);
    } else {
      TFileStream LTarget(LCopy, fmCreate);
      LPackage->SaveToStream(LTarget);
    }
    const int64_t LPeak = ResidentBytes("VmHWM");
    if (LBefore < 0 || LPeak < 0) state.SkipWithError("no /proc/self/status");
    LRise = std::max(LRise, double(LPeak - LBefore) / (1 << 20));
    if (LMode != 0 && std::filesystem::file_size(LCopy) < uint64_t(LBytes))
      state.SkipWithError("the saved package lacks its file");
  }
  std::filesystem::remove_all(LDir);
  state.SetLabel(LMode == 0 ? "in place" : LMode == 1 ? "as another file" : "into a stream");
  state.counters["package_MB"] = double(state.range(0));
  state.counters["peak_rise_MB"] = LRise;
}
BENCHMARK(BM_SavePackagePeakMemory)
    ->ArgsProduct({{16, 64}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
