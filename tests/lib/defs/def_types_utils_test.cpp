/*
 * Checks the text helpers for definition data: readers and writers of points, vectors, matrices,
 * number and byte lists and flag sets, component name cleanup and uniqueness, and normalisation by
 * the last value. The fixture switches the process to a comma-decimal locale, so every reader and
 * writer here must give the same text under it. The number-helper and name tests use plain TEST
 * and run under whatever locale is current.
 */
#include "lib/defs/def_types_utils.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/fmx/classes.h"
#include "platform/rtl/construction.h"

namespace vantrel {
namespace {

// Number text must not follow the process locale: run these under a comma locale.
class DefTextTest : public ::testing::Test {
 protected:
  // The locale name is copied into a std::string because the pointer setlocale returns may be
  // overwritten by the next setlocale call; TearDown needs that saved name to restore the process
  // locale.
  void SetUp() override {
    FOld = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
  }
  void TearDown() override { std::setlocale(LC_ALL, FOld.c_str()); }
  std::string FOld;
};

void ExpectPoint(const TPoint3D& P, float X, float Y, float Z) {
  EXPECT_FLOAT_EQ(P.X, X);
  EXPECT_FLOAT_EQ(P.Y, Y);
  EXPECT_FLOAT_EQ(P.Z, Z);
}

TEST_F(DefTextTest, PointReadersSplitOnCommaOrBlank) {
  struct Case {
    const char* Text;
    TPoint3D Expected;
  };
  // The comma is never read as a decimal mark here. The expected 1, 0, 0 for "1,5 2 3" shows the
  // text splits on the comma, and the part "5 2 3" reads as no number, so it gives 0. Values past
  // the third are dropped, missing ones stay 0, and a part that is not a number gives 0 without
  // shifting the others ("1 x 3" keeps Z = 3).
  const Case Cases[] = {
      {"1.5, 2, 3", {1.5f, 2, 3}}, {"1.5 2 3", {1.5f, 2, 3}}, {"1,5 2 3", {1, 0, 0}},
      {"1 2 3 4 5", {1, 2, 3}},    {"", {0, 0, 0}},           {"  7  ", {7, 0, 0}},
      {"1 x 3", {1, 0, 3}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    ExpectPoint(StrToPoint3D(C.Text), C.Expected.X, C.Expected.Y, C.Expected.Z);
  }
  // A vector read from three numbers keeps W at 0, and the 2D reader takes the first two of three
  // values.
  const TVector3D V = StrToVector3D("1 2 3");
  EXPECT_EQ(V.W, 0);
  EXPECT_EQ(StrToPointF("4 5 6").Y, 5);
}

TEST_F(DefTextTest, WritersUseFixedDecimals) {
  // Points, 2D points and quaternions are written with seven decimals, vectors with four; the bool
  // picks whether W is written.
  EXPECT_EQ(Point3DToStr(TPoint3D(1, -0.25f, 100), ' '), "1.0000000 -0.2500000 100.0000000");
  EXPECT_EQ(Vector3DToStr(TVector3D(1, 2, 3, 4), true, ' '), "1.0000 2.0000 3.0000 4.0000");
  EXPECT_EQ(Vector3DToStr(TVector3D(1, 2, 3, 4), false, ' '), "1.0000 2.0000 3.0000");
  EXPECT_EQ(PointFToStr(TPointF(0.5f, 2), ' '), "0.5000000 2.0000000");
  EXPECT_EQ(Quaternion3DToStr(TQuaternion3D(1, 2, 3, 4), ' '), "1.0000000 2.0000000 3.0000000 4.0000000");
  EXPECT_EQ(IntegerArrayToStr({}, ' '), "");
  EXPECT_EQ(IntegerArrayToStr({1, -2}, ','), "1,-2");
  EXPECT_EQ(Point3DArrayToStr({TPoint3D(1, 2, 3), TPoint3D(4, 5, 6)}, ';'),
            "1.0000000 2.0000000 3.0000000;4.0000000 5.0000000 6.0000000");
  const uint8_t LBytes[] = {1, 2, 3};
  // Each byte is followed by the separator, so the text ends in a blank; a null buffer gives an
  // empty string even with a count of 3.
  EXPECT_EQ(BytesToStr(LBytes, 3), "1 2 3 ");
  EXPECT_EQ(BytesToStr(nullptr, 3), "");
  std::vector<uint8_t> LRead;
  // Values are cut to one byte: 300 becomes 300 - 256 = 44, and -1 becomes 255.
  StrToBytes("300 -1", LRead);
  EXPECT_EQ(LRead, (std::vector<uint8_t>{44, 255}));
}

TEST_F(DefTextTest, ListsGrowPastTheirFirstCapacity) {
  std::string LText;
  // 300 values are more than a small first capacity would hold, so the list must grow and still
  // keep every value in order.
  for (int I = 0; I < 300; ++I) LText += std::to_string(I) + " ";
  const std::vector<float> LValues = StrToSingleArray(LText);
  ASSERT_EQ(LValues.size(), 300u);
  EXPECT_EQ(LValues[299], 299);
  // The double blank makes no empty entry, while "x" still counts as an entry, which gives 3.
  EXPECT_EQ(StrToIntegerArray("3  4 x").size(), 3u);
}

TEST_F(DefTextTest, MatricesReadRowByRowOrColumnByColumn) {
  TMatrix3D M;
  // An empty text leaves the identity matrix.
  StrToMatrix3D("", M);
  EXPECT_EQ(M.m11, 1);
  EXPECT_EQ(M.m44, 1);
  TMatrix3D LPartial;
  for (int I = 0; I < 16; ++I) LPartial.m[I / 4][I % 4] = 9;
  // Four values fill only the first row, m11 to m14. The rest of the matrix keeps its 9s, so the
  // reader writes only where it has values.
  StrToMatrix3D("1 2 3 4", LPartial);
  EXPECT_EQ(LPartial.m14, 4);
  EXPECT_EQ(LPartial.m21, 9);

  std::string LText;
  for (int I = 1; I <= 33; ++I) LText += std::to_string(I) + " ";
  // 33 values make two matrices; the 33rd value alone starts none. Arrays are filled column by
  // column: 1 to 4 go to m11..m41, 5 to m12, and 13 to m14.
  const std::vector<TMatrix3D> LArray = StrToMatrix3DArray(LText);
  ASSERT_EQ(LArray.size(), 2u);
  EXPECT_EQ(LArray[0].m11, 1);
  EXPECT_EQ(LArray[0].m21, 2);
  EXPECT_EQ(LArray[0].m12, 5);
  EXPECT_EQ(LArray[0].m41, 4);
  EXPECT_EQ(LArray[0].m14, 13);

  TMatrix3D LRound;
  // The values run from -3 to 4.5 in steps of 0.5, all exact in binary, so writing and reading
  // back must give identical floats.
  for (int I = 0; I < 16; ++I) LRound.m[I / 4][I % 4] = float(I) * 0.5f - 3;
  TMatrix3D LBack;
  StrToMatrix3D(Matrix3DToStr(LRound, nullptr, ' '), LBack);
  for (int I = 0; I < 16; ++I) EXPECT_EQ(LBack.m[I / 4][I % 4], LRound.m[I / 4][I % 4]);
}

TEST_F(DefTextTest, SetTextsIgnoreCaseButNotBlanks) {
  // Names match in any case, and the set compares equal whatever order the text lists them in.
  EXPECT_EQ(StrToTextureFlippings("horizontal,Vertical"),
            (TTextureFlippings{TTextureFlipping::Vertical, TTextureFlipping::Horizontal}));
  // The blank after the comma keeps " Horizontal" from matching, so only Vertical is read.
  EXPECT_EQ(StrToTextureFlippings("Vertical, Horizontal"), TTextureFlippings{TTextureFlipping::Vertical});
  // Flags are written Vertical first, whatever order the set was built in.
  EXPECT_EQ(TextureFlippingsToStr({TTextureFlipping::Horizontal, TTextureFlipping::Vertical}), "Vertical,Horizontal");
  EXPECT_EQ(TextureFlippingsToStr({}), "");
  const TVertexFormats LFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0};
  EXPECT_EQ(VertexFormatsToStr(LFormats), "Vertex,Normal,TexCoord0");
  EXPECT_EQ(StrToVertexFormats("Vertex,Normal,TexCoord0"), LFormats);
}

TEST(DefComponentNames, SanitizedNames) {
  EXPECT_EQ(SanitizeComponentName("Left Arm.001"), "Left_Arm_001");
  // A leading digit gets an underscore in front; blanks and dots become underscores.
  EXPECT_EQ(SanitizeComponentName("3DModel"), "_3DModel");
  EXPECT_EQ(SanitizeComponentName(""), "");
  EXPECT_EQ(SanitizeComponentName("\xC3\xA4"), "_");  // one character, one underscore
}

TEST(DefComponentNames, UniqueNamesAppendSuffixes) {
  TObjectPtr<TComponent> LRoot(New<TComponent>(nullptr));
  New<TComponent>(LRoot.get())->SetName("Bone");
  New<TComponent>(LRoot.get())->SetName("Bone_1");
  // "Bone" is taken, so "Bone_1" is tried; it is taken too, so "_1" is appended again. A free name
  // or a null owner returns the name unchanged.
  EXPECT_EQ(UniqueComponentName(LRoot.get(), "Bone"), "Bone_1_1");
  EXPECT_EQ(UniqueComponentName(LRoot.get(), "Hip"), "Hip");
  EXPECT_EQ(UniqueComponentName(nullptr, "Bone"), "Bone");
}

TEST(DefNumberHelpers, NormalizeByLastValue) {
  // Each value is divided by the last one, 2, so {2, 4, 2} becomes {1, 2, 1}.
  const std::vector<float> L = NormalizeByLastValue({2, 4, 2});
  EXPECT_FLOAT_EQ(L[1], 2);
  EXPECT_FLOAT_EQ(L[2], 1);
}

}  // namespace
}  // namespace vantrel
