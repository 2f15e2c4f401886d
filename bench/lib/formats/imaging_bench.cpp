// Imaging speed: DXT1 and DXT5 decoding (in memory, and a whole file load), a bilinear
// 4096^2 -> 1024^2 resample, a bicubic 4096^2 -> 8^2 thumbnail, a bicubic reduction of a
// 1 x N picture to one pixel (time and peak memory at N and 8N), and a whole process of
// ours (bench_dds_to_rgba: read the file, decode to 8-bit RGBA, write the raw pixels)
// against a whole ImageMagick convert process doing the same (single-threaded), in turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "lib/formats/imaging.h"
#include "lib/formats/imaging_dds.h"
#include "lib/formats/imaging_formats.h"
#include "support/side_by_side.h"

namespace vantrel {
namespace {

constexpr int32_t DecodeSize = 2048;

// A picture with gradients, edges and varying alpha, so blocks take every mode.
void FillPicture(TImageData& AImage) {
  for (int32_t Y = 0; Y < AImage.Height; ++Y)
    for (int32_t X = 0; X < AImage.Width; ++X) {
      uint8_t* P = AImage.Bits + (static_cast<size_t>(Y) * static_cast<size_t>(AImage.Width) + static_cast<size_t>(X)) * 4;
      P[0] = static_cast<uint8_t>(X ^ Y);
      P[1] = static_cast<uint8_t>(X / 8 + Y / 3);
      P[2] = static_cast<uint8_t>((X * 7) % 251);
      P[3] = static_cast<uint8_t>(((X / 16 + Y / 16) % 3) * 120);
    }
}

// A compressed picture of DecodeSize^2, made once per format.
const TImageData& Compressed(TImageFormat AFormat) {
  static TImageData LImages[2];
  TImageData& LImage = LImages[AFormat == TImageFormat::DXT1 ? 0 : 1];
  if (!IsImageValid(LImage)) {
    CreateImage(DecodeSize, DecodeSize, TImageFormat::A8R8G8B8, LImage);
    FillPicture(LImage);
    ConvertImageFormat(LImage, AFormat);
  }
  return LImage;
}

std::string CompressedFile(TImageFormat AFormat) {
  const std::string LName = (std::filesystem::temp_directory_path() /
                             (AFormat == TImageFormat::DXT1 ? "vantrel-bench-dxt1.dds" : "vantrel-bench-dxt5.dds"))
                                .string();
  if (!std::filesystem::exists(LName)) {
    TDDSFileFormat LDds;
    LDds.SaveToFile(LName, TDynImageDataArray{Compressed(AFormat)});
  }
  return LName;
}

void SetPixelRate(benchmark::State& AState, int64_t APixels) {
  AState.counters["MP/s"] = benchmark::Counter(static_cast<double>(APixels) * static_cast<double>(AState.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_DecodeBlocks(benchmark::State& AState, TImageFormat AFormat) {
  const TImageData& LSource = Compressed(AFormat);
  TImageData LDecoded;
  CreateImage(DecodeSize, DecodeSize, TImageFormat::A8R8G8B8, LDecoded);
  for (auto _ : AState) {
    DecompressBlocks(LSource, LDecoded.Bits, AFormat);
    benchmark::DoNotOptimize(LDecoded.Bits);
  }
  ReleaseImage(LDecoded);
  SetPixelRate(AState, int64_t(DecodeSize) * DecodeSize);
}
BENCHMARK_CAPTURE(BM_DecodeBlocks, DXT1, TImageFormat::DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeBlocks, DXT5, TImageFormat::DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole file: read, decode to A8R8G8B8.
void BM_LoadFile(benchmark::State& AState, TImageFormat AFormat) {
  const std::string LFile = CompressedFile(AFormat);
  TDDSFileFormat LDds;
  for (auto _ : AState) {
    TDynImageDataArray LImages;
    LDds.LoadFromFile(LFile, LImages);
    ConvertImageFormat(LImages[0], TImageFormat::A8R8G8B8);
    benchmark::DoNotOptimize(LImages[0].Bits);
    ReleaseImages(LImages);
  }
  SetPixelRate(AState, int64_t(DecodeSize) * DecodeSize);
}
BENCHMARK_CAPTURE(BM_LoadFile, DXT1, TImageFormat::DXT1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadFile, DXT5, TImageFormat::DXT5)->Unit(benchmark::kMillisecond)->UseRealTime();

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// Both processes write raw RGBA to /dev/null; ImageMagick limited to one thread, as ours runs.
void BM_ProcessToImageMagickRatio(benchmark::State& AState, TImageFormat AFormat) {
  if (!HaveConvert()) return AState.SkipWithError("ImageMagick convert not installed");
  const std::string LFile = CompressedFile(AFormat);
  const std::string LOurs = std::string("'") + VANTREL_DDS_TO_RGBA + "' '" + LFile + "' /dev/null";
  const std::string LTheirs = "MAGICK_THREAD_LIMIT=1 convert '" + LFile + "' -depth 8 rgba:/dev/null";
  int LFailures = 0;
  bench::SideBySide(
      AState, [&] { LFailures += std::system(LOurs.c_str()) != 0; },
      [&] { LFailures += std::system(LTheirs.c_str()) != 0; }, 1, "ratio", "ours", "convert");
  if (LFailures != 0) AState.SkipWithError("a process failed");
  SetPixelRate(AState, int64_t(DecodeSize) * DecodeSize);
}
BENCHMARK_CAPTURE(BM_ProcessToImageMagickRatio, DXT1, TImageFormat::DXT1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_ProcessToImageMagickRatio, DXT5, TImageFormat::DXT5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A 4096^2 picture stretched onto an ASize^2 one.
void Resample(benchmark::State& AState, int32_t ASize, TScaleFilter AFilter) {
  TImageData LSource;
  CreateImage(4096, 4096, TImageFormat::A8R8G8B8, LSource);
  FillPicture(LSource);
  TImageData LTarget;
  CreateImage(ASize, ASize, TImageFormat::A8R8G8B8, LTarget);
  for (auto _ : AState) {
    StretchImageRect(LSource, 0, 0, 4096, 4096, LTarget, 0, 0, ASize, ASize, AFilter);
    benchmark::DoNotOptimize(LTarget.Bits);
  }
  ReleaseImage(LSource);
  ReleaseImage(LTarget);
  SetPixelRate(AState, int64_t(4096) * 4096);
}

void BM_BilinearResample(benchmark::State& AState) { Resample(AState, 1024, TScaleFilter::Bilinear); }
BENCHMARK(BM_BilinearResample)->Unit(benchmark::kMillisecond)->UseRealTime();

// A strong reduction: each thumbnail pixel takes a 512 x 512 block and more, whose
// fixed-point weights must still add up to one.
void BM_BicubicThumbnail(benchmark::State& AState) { Resample(AState, 8, TScaleFilter::Bicubic); }
BENCHMARK(BM_BicubicThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

// The memory a call takes at its peak above what the process held before, in MB: the
// kernel's high-water mark is reset to the present resident size first.
double PeakGrowthMB(const std::function<void()>& ACall) {
  const auto LStatus = [](const char* AKey) {
    std::ifstream LFile("/proc/self/status");
    std::string LLine;
    while (std::getline(LFile, LLine))
      if (LLine.rfind(AKey, 0) == 0) return std::stod(LLine.substr(std::strlen(AKey)));
    return 0.0;
  };
  std::ofstream("/proc/self/clear_refs") << "5";
  const double LBefore = LStatus("VmRSS:");
  ACall();
  return (LStatus("VmHWM:") - LBefore) / 1024;
}

// A reduction along one long axis (a 1 x N Gray8 picture to 1 x 1, Bicubic): one pixel
// whose weights span 4N source rows, all taken in fixed point. Run at N and 8N.
void BM_LongAxisReduction(benchmark::State& AState) {
  const int32_t LLength = static_cast<int32_t>(AState.range(0));
  double LPeak = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    TImageData LImage;
    CreateImage(1, LLength, TImageFormat::Gray8, LImage);
    for (int32_t I = 0; I < LLength; ++I) LImage.Bits[I] = static_cast<uint8_t>(I * 7);
    AState.ResumeTiming();
    LPeak = std::max(LPeak, PeakGrowthMB([&] { ScaleImage(LImage, 1, 1, TScaleFilter::Bicubic); }));
    benchmark::DoNotOptimize(LImage.Bits);
    AState.PauseTiming();
    ReleaseImage(LImage);
    AState.ResumeTiming();
  }
  AState.counters["peak_MB"] = LPeak;
}
BENCHMARK(BM_LongAxisReduction)
    ->Arg(1000000)
    ->Arg(8000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace vantrel
