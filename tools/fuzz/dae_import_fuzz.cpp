// libFuzzer target for the COLLADA importer end to end: the input goes through the
// ".dae" loader (a ZIP archive or XML in any encoding) to a model definition with its
// meshes, materials, nodes, skins and animations; the definition is then written as a
// ".v3d" model image and read back. The importer's and the model format's refusals
// (vantrel::Exception) are clean; crashes, sanitizer reports, hangs, other exceptions and
// a written model that its own reader refuses are faults.
// Built and run by tools/fuzz/CMakeLists.txt (see there).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/formats/collada/collada_units.h"
#include "lib/formats/exporter.h"
#include "lib/formats/formats_units.h"
#include "lib/formats/loader.h"
#include "lib/formats/v3d/v3d_units.h"
#include "lib/utils/utils_units.h"
#include "platform/fmx/fmx_units.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/units.h"

namespace {

using namespace vantrel;

std::filesystem::path GFolder;

bool Start() {
  RegisterPlatformFmxUnits();
  RegisterLibUtilsUnits();
  RegisterLibFormatsUnits();
  RegisterLibFormatsV3DUnits();
  RegisterLibFormatsColladaUnits();
  TUnits::InitializeAll();
  // Documents name pictures and other documents by relative paths: the run looks for
  // them in a folder of its own, which holds those the seeds name (tools/fuzz/files/
  // dae_import). A picture or document that is missing fails the whole load, before the
  // effects, materials, nodes, skins and animations after it are read.
  GFolder = std::filesystem::temp_directory_path() / ("vantrel_dae_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(GFolder);
  std::filesystem::copy(VANTREL_FUZZ_FILES, GFolder, std::filesystem::copy_options::recursive);
  std::filesystem::current_path(GFolder);
  std::atexit([] {
    std::error_code LError;
    std::filesystem::remove_all(GFolder, LError);
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const bool LReady = Start();
  (void)LReady;
  // The importer's notes on what it skipped are not findings: kept off stderr, and
  // forgotten after each input.
  static TLogCapture LQuiet;
  LQuiet.Clear();
  TVantrelLoader* LLoader = TVantrelLoader::GetLoaderByExtension(".dae");
  TPointerStream LInput(AData, int64_t(ASize));
  std::unique_ptr<TModelDef> LModel;
  try {
    LModel.reset(LLoader->LoadModelDefFromStream(&LInput, TVantrelLoadOptions("fuzz.dae", nullptr, nullptr)));
  } catch (const Exception&) {
    return 0;
  }
  // What the importer made, the engine's own format must keep: written, then read back.
  TBytesStream LImage;
  try {
    WriteModelImage(LModel.get(), LImage, false, false);
  } catch (const Exception& E) {
    std::fprintf(stderr, "the imported model cannot be written: %s\n", E.what());
    std::abort();
  }
  LImage.SetPosition(0);
  TVantrelLoader* LModelReader = TVantrelLoader::GetLoaderByExtension(".v3d");
  try {
    std::unique_ptr<TModelDef> LBack(
        LModelReader->LoadModelDefFromStream(&LImage, TVantrelLoadOptions("fuzz.v3d", nullptr, nullptr)));
  } catch (const Exception& E) {
    std::fprintf(stderr, "the written model cannot be read back: %s\n", E.what());
    std::abort();
  }
  return 0;
}
