/*
 * Checks how TVantrelLoadOptions takes its defaults and its extension, and how it adds animation
 * files and storage streams.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "lib/defs/def_types.h"
#include "platform/rtl/streams.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

TEST(LoadOptions, ExtensionsAnimationsAndStorage) {
  TVantrelLoadOptions LOptions("models/robot.dae", nullptr, nullptr);
  EXPECT_TRUE(LOptions.ImportLights && LOptions.ImportCameras && LOptions.ImportAnimations);
  EXPECT_EQ(LOptions.GetExtension(), ".dae");
  // An explicit extension wins over the file name's, and a name without a dot gives an empty
  // extension.
  EXPECT_EQ(TVantrelLoadOptions("models/robot.dae", ".v3d", nullptr, nullptr).GetExtension(), ".v3d");
  EXPECT_EQ(TVantrelLoadOptions("models/robot", nullptr, nullptr).GetExtension(), "");

  testing::TempDir LDir;
  const std::string LIdle = (LDir / "idle.dae").string();
  std::ofstream(LIdle) << "x";
  LOptions.ImportAnimations = false;
  // A missing file gives -1 and leaves ImportAnimations off; an existing one gives its index and
  // turns it on, and the same path added again gets the next index.
  EXPECT_EQ(LOptions.AddAnimation((LDir / "missing.dae").string()), -1);
  EXPECT_FALSE(LOptions.ImportAnimations);
  EXPECT_EQ(LOptions.AddAnimation(LIdle), 0);
  EXPECT_TRUE(LOptions.ImportAnimations);
  EXPECT_EQ(LOptions.AddAnimation(LIdle), 1);

  TMemoryStream A, B;
  // A null stream gives -1, and a second stream under the same name still gets an index. Lookup
  // returns the first stream, and it matches names only in the same case.
  EXPECT_EQ(LOptions.AddStorage("tex.png", nullptr), -1);
  EXPECT_EQ(LOptions.AddStorage("tex.png", &A), 0);
  EXPECT_EQ(LOptions.AddStorage("tex.png", &B), 1);
  EXPECT_EQ(LOptions.GetStorage("tex.png"), &A);
  EXPECT_EQ(LOptions.GetStorage("TEX.png"), nullptr);
}

}  // namespace
}  // namespace vantrel
