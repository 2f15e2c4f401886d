// Damaged documents: numbers replaced by out-of-range or foreign values, attributes
// dropped, documents cut short. Each import either succeeds or raises an error; none
// reads outside its data, crashes or hangs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "lib/formats/collada/dae_model.h"
#include "platform/rtl/log.h"
#include "platform/rtl/streams.h"

namespace vantrel {
namespace {

std::string ReadText(const std::string& APath) {
  std::ifstream LFile(APath, std::ios::binary);
  std::ostringstream LText;
  LText << LFile.rdbuf();
  return LText.str();
}

// A small deterministic generator (the same damage on every run).
struct TRandom {
  uint64_t State;
  uint64_t Next() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return State >> 17;
  }
  size_t Below(size_t N) { return N ? size_t(Next() % N) : 0; }
};

std::string Damaged(const std::string& AText, TRandom& ARandom) {
  std::string T = AText;
  switch (ARandom.Below(3)) {
    case 0: {  // a number token replaced
      static const char* const KValues[] = {"-1", "65536", "2147483648", "nan", "1e40", "", "0.5", "-7", "3"};
      for (int LTry = 0; LTry < 50; ++LTry) {
        const size_t P = ARandom.Below(T.size());
        if (!std::isdigit(static_cast<unsigned char>(T[P]))) continue;
        size_t B = P, E = P;
        while (B > 0 && (std::isdigit(static_cast<unsigned char>(T[B - 1])) || T[B - 1] == '.' || T[B - 1] == '-')) --B;
        while (E < T.size() && (std::isdigit(static_cast<unsigned char>(T[E])) || T[E] == '.' || T[E] == 'e')) ++E;
        T.replace(B, E - B, KValues[ARandom.Below(std::size(KValues))]);
        return T;
      }
      return T;
    }
    case 1: {  // an attribute dropped
      for (int LTry = 0; LTry < 50; ++LTry) {
        const size_t P = T.find("=\"", ARandom.Below(T.size()));
        if (P == std::string::npos) continue;
        const size_t B = T.rfind(' ', P), E = T.find('"', P + 2);
        if (B == std::string::npos || E == std::string::npos || T.find('<', B) < P) continue;
        T.erase(B, E + 1 - B);
        return T;
      }
      return T;
    }
    default:  // cut short
      return T.substr(0, ARandom.Below(T.size()));
  }
}

TEST(DAERobustness, DamagedDocumentsImportOrFail) {
  const std::string LModelText = ReadText(std::string(VANTREL_DEMO_ASSETS) + "/c.dae");
  const std::string LRunText = ReadText(std::string(VANTREL_DEMO_ASSETS) + "/c-run.dae");
  ASSERT_FALSE(LModelText.empty());
  // Polygons, a skin and nested animations as a modelling tool wrote them, when installed.
  const std::string LToolText = ReadText("/usr/share/assimp/models/Collada/library_animation_clips.dae");
  TRandom LRandom{20240601};
  TLogCapture LQuiet;
  int LImported = 0, LRefused = 0;
  for (int I = 0; I < 160; ++I) {
    const bool LAnimation = I % 4 == 3;
    const bool LTool = I % 4 == 2 && !LToolText.empty();
    const std::string LText = Damaged(LAnimation ? LRunText : LTool ? LToolText : LModelText, LRandom);
    try {
      TDAEModel LModel;
      if (LAnimation) {
        TBytesStream LClean(std::vector<uint8_t>(LModelText.begin(), LModelText.end()));
        LModel.LoadFromStream(LClean, "c.dae", TVantrelLoadOptions("c.dae", nullptr, nullptr));
      }
      TBytesStream LStream(std::vector<uint8_t>(LText.begin(), LText.end()));
      if (LAnimation)
        LModel.AddAnimationFromStream(LStream, "c-run.dae");
      else
        LModel.LoadFromStream(LStream, "c.dae", TVantrelLoadOptions("c.dae", nullptr, nullptr));
      ++LImported;
    } catch (const std::exception&) {
      ++LRefused;
    }
  }
  // Both outcomes occur: the damage is neither always harmless nor always fatal.
  EXPECT_GT(LImported, 0);
  EXPECT_GT(LRefused, 0);
}

}  // namespace
}  // namespace vantrel
