// Import time of COLLADA documents: the largest document of the system's model package
// (0.73 MB, when installed), a generated one of about 3.8 MB (a tessellated sheet with
// normals and texture coordinates), and generated meshes of 100k and 200k triangles with
// positions only whose corners share nothing (every corner its own position), in this
// process, and as whole processes side by side with Assimp's "assimp info" on the same
// file (both print what they imported).
//
//   bench_lib_formats_collada --benchmark_filter=DAE
// BM_DAEProcess* print "ratio": our process's time over Assimp's (below 1: ours is
// faster), and each side's peak resident memory ("ours_rss_MB", "assimp_rss_MB").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "lib/engine/engine.h"
#include "lib/formats/collada/dae_model.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

const std::filesystem::path kPackageFile = "/usr/share/assimp/models/Collada/COLLADA.dae";

// A sheet of ASide x ASide vertices rolled into a wave: positions, normals and texture
// coordinates each with their own index, as modelling tools export meshes.
const std::string& GeneratedFile() {
  static const std::string kPath = [] {
    const int LSide = 151;
    std::string T;
    T.reserve(4u << 20);
    T += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
         "version=\"1.4.1\">\n<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
         "<library_effects><effect id=\"e\"><profile_COMMON><technique sid=\"common\"><phong><diffuse><color>0.8 0.7 "
         "0.6 1</color></diffuse></phong></technique></profile_COMMON></effect></library_effects>\n"
         "<library_materials><material id=\"m\"><instance_effect url=\"#e\"/></material></library_materials>\n"
         "<library_geometries><geometry id=\"sheet\"><mesh>\n";
    auto LNumber = [&](double V) {
      char LText[32];
      std::snprintf(LText, sizeof(LText), "%.6f ", V);
      T += LText;
    };
    const int N = LSide * LSide;
    T += "<source id=\"p\"><float_array id=\"pa\" count=\"" + std::to_string(3 * N) + "\">";
    for (int Y = 0; Y < LSide; ++Y)
      for (int X = 0; X < LSide; ++X) {
        LNumber(X * 0.1);
        LNumber(std::sin(X * 0.2) * std::cos(Y * 0.15));
        LNumber(Y * 0.1);
      }
    T += "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(N) +
         "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
         "type=\"float\"/></accessor></technique_common></source>\n";
    T += "<source id=\"n\"><float_array id=\"na\" count=\"" + std::to_string(3 * N) + "\">";
    for (int Y = 0; Y < LSide; ++Y)
      for (int X = 0; X < LSide; ++X) {
        const double A = -std::cos(X * 0.2) * std::cos(Y * 0.15) * 0.2, B = 1, C = std::sin(X * 0.2) * std::sin(Y * 0.15) * 0.15;
        const double L = std::sqrt(A * A + B * B + C * C);
        LNumber(A / L);
        LNumber(B / L);
        LNumber(C / L);
      }
    T += "</float_array><technique_common><accessor source=\"#na\" count=\"" + std::to_string(N) +
         "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
         "type=\"float\"/></accessor></technique_common></source>\n";
    T += "<source id=\"t\"><float_array id=\"ta\" count=\"" + std::to_string(2 * N) + "\">";
    for (int Y = 0; Y < LSide; ++Y)
      for (int X = 0; X < LSide; ++X) {
        LNumber(double(X) / (LSide - 1));
        LNumber(double(Y) / (LSide - 1));
      }
    T += "</float_array><technique_common><accessor source=\"#ta\" count=\"" + std::to_string(N) +
         "\" stride=\"2\"><param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor>"
         "</technique_common></source>\n<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n";
    T += "<triangles material=\"m\" count=\"" + std::to_string(2 * (LSide - 1) * (LSide - 1)) +
         "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#n\" "
         "offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\" set=\"0\"/><p>";
    auto LCorner = [&](int X, int Y) {
      const std::string I = std::to_string(Y * LSide + X);
      T += I + ' ' + I + ' ' + I + ' ';
    };
    for (int Y = 0; Y + 1 < LSide; ++Y)
      for (int X = 0; X + 1 < LSide; ++X) {
        LCorner(X, Y), LCorner(X + 1, Y), LCorner(X + 1, Y + 1);
        LCorner(X, Y), LCorner(X + 1, Y + 1), LCorner(X, Y + 1);
      }
    T += "</p></triangles>\n</mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id=\"s\">"
         "<node id=\"sheet-node\"><instance_geometry url=\"#sheet\"><bind_material><technique_common>"
         "<instance_material symbol=\"m\" target=\"#m\"/></technique_common></bind_material></instance_geometry>"
         "</node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n"
         "</COLLADA>\n";
    const std::string LPath = (std::filesystem::temp_directory_path() / "vantrel_bench_sheet.dae").string();
    std::ofstream(LPath, std::ios::binary) << T;
    return LPath;
  }();
  return kPath;
}

// ATriangles triangles whose corners share nothing: corner k has position k, and the
// positions are all different (small whole numbers, as many tools write them).
const std::string& UnsharedFile(int ATriangles) {
  static std::map<int, std::string> kPaths;
  std::string& LPath = kPaths[ATriangles];
  if (!LPath.empty()) return LPath;
  const int LCorners = 3 * ATriangles;
  std::string T;
  T.reserve(size_t(LCorners) * 16 + 4096);
  T += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
       "version=\"1.4.1\">\n<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" "
       "count=\"" + std::to_string(3 * LCorners) + "\">";
  for (int K = 0; K < LCorners; ++K)
    T += std::to_string(K % 100) + ' ' + std::to_string(K / 100 % 100) + ' ' + std::to_string(K / 10000) + ' ';
  T += "</float_array><technique_common><accessor source=\"#pa\" count=\"" + std::to_string(LCorners) +
       "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
       "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
       "source=\"#p\"/></vertices><triangles count=\"" + std::to_string(ATriangles) +
       "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>";
  for (int K = 0; K < LCorners; ++K) T += std::to_string(K) + ' ';
  T += "</p></triangles></mesh></geometry></library_geometries>\n<library_visual_scenes><visual_scene id=\"s\">"
       "<node id=\"n\"><instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>\n"
       "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
  LPath = (std::filesystem::temp_directory_path() / ("vantrel_bench_unshared_" + std::to_string(ATriangles) + ".dae"))
              .string();
  std::ofstream(LPath, std::ios::binary) << T;
  return LPath;
}

void ImportInProcess(benchmark::State& AState, const std::string& AFile) {
  if (!std::filesystem::exists(AFile)) return AState.SkipWithError("the document is not there");
  static const bool kStarted = (StartEngine(), true);
  (void)kStarted;
  for (auto _ : AState) {
    TDAEModel LModel;
    LModel.LoadFromFile(AFile, TVantrelLoadOptions(AFile, nullptr, nullptr));
    benchmark::DoNotOptimize(LModel.ChildCount());
  }
  AState.counters["MB"] = double(std::filesystem::file_size(AFile)) / 1e6;
}

void BM_DAEImport_PackageFile(benchmark::State& AState) { ImportInProcess(AState, kPackageFile.string()); }
BENCHMARK(BM_DAEImport_PackageFile)->Unit(benchmark::kMillisecond);

void BM_DAEImport_Generated(benchmark::State& AState) { ImportInProcess(AState, GeneratedFile()); }
BENCHMARK(BM_DAEImport_Generated)->Unit(benchmark::kMillisecond);

void BM_DAEImport_Unshared(benchmark::State& AState) { ImportInProcess(AState, UnsharedFile(int(AState.range(0)))); }
BENCHMARK(BM_DAEImport_Unshared)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The peak resident memory of a command in bytes, or -1 when it failed. The kernel
// starts a child's peak at what its parent held when it forked (this process holds
// whole models by now), so the command runs as the one child of a small process of its
// own (python3, about 10 MB), which reports that child's peak.
int64_t PeakResidentMemory(const std::string& ACommand, const std::string& AFile) {
  const std::string LLine =
      "python3 -c 'import resource, subprocess, sys; r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, "
      "stderr=subprocess.DEVNULL); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if r.returncode == 0 "
      "else -1)' " + ACommand + " '" + AFile + "'";
  FILE* LPipe = ::popen(LLine.c_str(), "r");
  if (!LPipe) return -1;
  long long LKiB = -1;
  if (std::fscanf(LPipe, "%lld", &LKiB) != 1) LKiB = -1;
  ::pclose(LPipe);
  return LKiB < 0 ? -1 : int64_t(LKiB) * 1024;
}

// Whole processes: ours (the engine started, the file imported through the loader
// registry, its figures printed) against "assimp info" on the same file; then the peak
// resident memory of one run of each.
void ProcessSideBySide(benchmark::State& AState, const std::string& AFile) {
  if (!std::filesystem::exists(AFile)) return AState.SkipWithError("the document is not there");
  if (std::system("command -v assimp >/dev/null 2>&1") != 0) return AState.SkipWithError("assimp-utils not installed");
  const std::string LOurs = std::string(VANTREL_DAE_INFO), LTheirs = "assimp info";
  const std::string LOursLine = LOurs + " '" + AFile + "' >/dev/null 2>&1";
  const std::string LTheirsLine = LTheirs + " '" + AFile + "' >/dev/null 2>&1";
  int LFailures = 0;
  bench::SideBySide(
      AState, [&] { LFailures += std::system(LOursLine.c_str()) != 0; },
      [&] { LFailures += std::system(LTheirsLine.c_str()) != 0; }, 1, "ratio", "ours", "assimp");
  const int64_t LOursRss = PeakResidentMemory(LOurs, AFile), LTheirsRss = PeakResidentMemory(LTheirs, AFile);
  if (LFailures > 0 || LOursRss < 0 || LTheirsRss < 0) AState.SkipWithError("a process failed");
  AState.counters["MB"] = double(std::filesystem::file_size(AFile)) / 1e6;
  AState.counters["ours_rss_MB"] = double(LOursRss) / 1e6;
  AState.counters["assimp_rss_MB"] = double(LTheirsRss) / 1e6;
}

void BM_DAEProcess_PackageFile(benchmark::State& AState) { ProcessSideBySide(AState, kPackageFile.string()); }
BENCHMARK(BM_DAEProcess_PackageFile)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DAEProcess_Generated(benchmark::State& AState) { ProcessSideBySide(AState, GeneratedFile()); }
BENCHMARK(BM_DAEProcess_Generated)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DAEProcess_Unshared(benchmark::State& AState) {
  ProcessSideBySide(AState, UnsharedFile(int(AState.range(0))));
}
BENCHMARK(BM_DAEProcess_Unshared)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace vantrel
