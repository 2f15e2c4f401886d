// Helpers shared by the engine's test programs.
#pragma once

#include <filesystem>
#include <numbers>
#include <string>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace vantrel::testing {

inline constexpr float Pi = std::numbers::pi_v<float>;

// The shared test-data folder (real files from other projects), or an empty path
// when it is not present on this machine; tests that need it skip themselves.
std::filesystem::path TestDataDir();

// The repository root (for the project's own fixtures under tests/ and assets/).
std::filesystem::path SourceDir();

// A fresh empty folder for one test, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& AName) const { return FPath / AName; }

 private:
  std::filesystem::path FPath;
};

// Whether AName is APrefix followed by 32 lower-case hex digits, as generated names are.
inline bool IsGeneratedName(std::string_view AName, std::string_view APrefix) {
  if (AName.size() != APrefix.size() + 32 || AName.substr(0, APrefix.size()) != APrefix) return false;
  for (char C : AName.substr(APrefix.size()))
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
  return true;
}

// The message of the engine exception AProc raises; empty when it raises none.
template <class F>
std::string RaisedMessage(F&& AProc) {
  try {
    AProc();
  } catch (const Exception& E) {
    return E.Message();
  }
  return "";
}

}  // namespace vantrel::testing
