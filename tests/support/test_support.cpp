#include "support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <random>
#include <system_error>
#include <unistd.h>

namespace vantrel::testing {

std::filesystem::path TestDataDir() {
  const char* dir = std::getenv("VANTREL_TESTDATA");
  std::filesystem::path path = dir ? dir : VANTREL_DEFAULT_TESTDATA;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? path : std::filesystem::path();
}

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("VANTREL_SOURCE");
  return dir ? dir : VANTREL_DEFAULT_SOURCE;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  FPath = std::filesystem::temp_directory_path() /
          ("vantrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(rd() % 1000000));
  std::filesystem::create_directories(FPath);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

}  // namespace vantrel::testing
