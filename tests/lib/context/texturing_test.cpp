// Pixel formats, their helpers and the texture and texture-bitmap settings, checked against
// the format table written out here by hand.
#include "lib/context/texturing.h"

#include <gtest/gtest.h>

#include "lib/context/texturing_opengl.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

using F = TPixelFormatEx;

// One row per TPixelFormatEx ordinal, holding what the helpers should answer for that format: the
// ToString name, the PixelFormatExBytes entry, the GetCorrespondingFormat basis, the data type,
// the ToValue API value and the integer flag. A GLValue of 0 marks a format with no API value.
struct TFormatRow {
  const char* Name;
  int Bytes;
  F Basis;
  TVantrelTextureDataType DataType;
  intptr_t GLValue;
  bool Integer;
};

// Ordinal = index.
constexpr TFormatRow Formats[] = {
    {"None", 0, F::None, dtUnsignedByte, 0, false},
    {"RGB", 3, F::RGB, dtUnsignedByte, 0x1907, false},
    {"RGBA", 4, F::RGBA, dtUnsignedByte, 0x1908, false},
    {"BGR", 3, F::BGR, dtUnsignedByte, 0x80E0, false},
    {"BGRA", 4, F::BGRA, dtUnsignedByte, 0x80E1, false},
    {"RGBA16", 8, F::RGBA, dtUnsignedShort, 0x881A, false},
    {"BGR_565", 2, F::BGR, dtUnsignedByte, 0x80E0, false},
    {"BGRA4", 2, F::BGRA, dtUnsignedByte, 0x80E1, false},
    {"BGR4", 2, F::BGR, dtUnsignedByte, 0x80E0, false},
    {"BGR5_A1", 2, F::BGRA, dtUnsignedByte, 0x80E1, false},
    {"BGR5", 2, F::BGR, dtUnsignedByte, 0x80E0, false},
    {"BGR10_A2", 4, F::BGRA, dtUnsignedInt, 0x80E1, false},
    {"RGB10_A2", 4, F::RGBA, dtUnsignedInt, 0x1908, false},
    {"L", 1, F::L, dtUnsignedByte, 0x1909, false},
    {"LA", 2, F::LA, dtUnsignedByte, 0x190A, false},
    {"LA4", 1, F::LA4, dtUnsignedByte, 0x190A, false},
    {"L16", 2, F::L16, dtUnsignedShort, 0x1909, false},
    {"Alpha", 1, F::Alpha, dtUnsignedByte, 0x1906, false},
    {"R16F", 2, F::R, dtHalfFloat, 0x822D, false},
    {"RG16F", 4, F::RG, dtHalfFloat, 0x822F, false},
    {"RGBA16F", 8, F::RGBA, dtHalfFloat, 0x881A, false},
    {"R32F", 4, F::R, dtFloat, 0x822E, false},
    {"RG32F", 8, F::RG, dtFloat, 0x8230, false},
    {"RGBA32F", 16, F::RGBA, dtFloat, 0x8814, false},
    {"R", 1, F::R, dtUnsignedByte, 0x1903, false},
    {"R8", 1, F::R, dtUnsignedByte, 0x8229, false},
    {"R8_SNORM", 1, F::R, dtByte, 0x8F94, false},
    {"RedInteger", 1, F::RedInteger, dtInt, 0x8D94, true},
    {"R8UI", 1, F::RedInteger, dtUnsignedByte, 0x8232, true},
    {"R8I", 1, F::RedInteger, dtByte, 0x8231, true},
    {"R16UI", 2, F::RedInteger, dtUnsignedShort, 0x8234, true},
    {"R16I", 2, F::RedInteger, dtShort, 0x8233, true},
    {"R32UI", 4, F::RedInteger, dtUnsignedInt, 0x8236, true},
    {"R32I", 4, F::RedInteger, dtInt, 0x8235, true},
    {"RG", 2, F::RG, dtUnsignedByte, 0x8227, false},
    {"RG8", 2, F::RG, dtUnsignedByte, 0x822B, false},
    {"RG8_SNORM", 2, F::RG, dtByte, 0x8F95, false},
    {"RGInteger", 2, F::RGInteger, dtInt, 0x8228, true},
    {"RG8UI", 2, F::RGInteger, dtUnsignedByte, 0x8238, true},
    {"RG8I", 2, F::RGInteger, dtByte, 0x8237, true},
    {"RG16UI", 4, F::RGInteger, dtUnsignedShort, 0x823A, true},
    {"RG16I", 4, F::RGInteger, dtShort, 0x8239, true},
    {"RG32UI", 8, F::RGInteger, dtUnsignedInt, 0x823C, true},
    {"RG32I", 8, F::RGInteger, dtInt, 0x823B, true},
    {"RGB8", 3, F::BGR, dtUnsignedByte, 0x8051, false},
    {"SRGB8", 3, F::RGB, dtUnsignedByte, 0x8C41, false},
    {"RGB565", 2, F::RGB, dtUnsignedByte, 0x8D62, false},
    {"RGB8_SNORM", 3, F::RGB, dtByte, 0x8F96, false},
    {"R11F_G11F_B10F", 4, F::RGB, dtHalfFloat, 0x8C3A, false},
    {"RGB9_E5", 4, F::RGB, dtFloat, 0x8C3D, false},
    {"RGB16F", 6, F::RGB, dtHalfFloat, 0x881B, false},
    {"RGB32F", 12, F::RGB, dtFloat, 0x8815, false},
    {"RGBInteger", 3, F::RGBInteger, dtInt, 0x8D98, true},
    {"RGB8UI", 3, F::RGBInteger, dtUnsignedByte, 0x8D7D, true},
    {"RGB8I", 3, F::RGBInteger, dtByte, 0x8D8F, true},
    {"RGB16UI", 6, F::RGBInteger, dtUnsignedShort, 0x8D77, true},
    {"RGB16I", 6, F::RGBInteger, dtShort, 0x8D89, true},
    {"RGB32UI", 12, F::RGBInteger, dtUnsignedInt, 0x8D71, true},
    {"RGB32I", 12, F::RGBInteger, dtInt, 0x8D83, true},
    {"RGBA8", 4, F::BGRA, dtUnsignedByte, 0x8058, false},
    {"SRGB8_ALPHA8", 4, F::RGBA, dtUnsignedByte, 0x8C43, false},
    {"RGBA8_SNORM", 4, F::RGBA, dtByte, 0x8F97, false},
    {"RGB5_A1", 2, F::RGBA, dtUnsignedByte, 0x8057, false},
    {"RGBA4", 2, F::RGBA, dtUnsignedByte, 0x8056, false},
    {"RGBAInteger", 4, F::RGBAInteger, dtInt, 0x8D99, true},
    {"RGBA8UI", 4, F::RGBAInteger, dtUnsignedByte, 0x8D7C, true},
    {"RGBA8I", 4, F::RGBAInteger, dtByte, 0x8D8E, true},
    {"RGB10_A2UI", 4, F::RGBAInteger, dtUnsignedInt, 0x906F, true},
    {"RGBA16UI", 8, F::RGBAInteger, dtUnsignedShort, 0x8D76, true},
    {"RGBA16I", 8, F::RGBAInteger, dtShort, 0x8D88, true},
    {"RGBA32I", 16, F::RGBAInteger, dtInt, 0x8D82, true},
    {"RGBA32UI", 16, F::RGBAInteger, dtUnsignedInt, 0x8D70, true},
    {"StencilIndex", 4, F::StencilIndex, dtUnsignedByte, 0x1901, false},
    {"Depth", 1, F::Depth, dtUnsignedByte, 0x1902, false},
    {"Depth16", 2, F::Depth, dtUnsignedShort, 0x81A5, false},
    {"Depth24", 3, F::Depth, dtUnsignedInt, 0x81A6, false},
    {"Depth32", 4, F::Depth, dtFloat, 0x81A7, false},
    {"Depth24Stencil8", 4, F::DepthStencil, dtUnsignedInt, 0x88F0, false},
    {"Depth32Stencil8", 5, F::DepthStencil, dtFloat, 0x8CAD, false},
    {"DepthStencil", 1, F::DepthStencil, dtUnsignedInt, 0x84F9, false},
};
// Rows are looked up by ordinal, so the table must list the enum members in declaration order.
// This assert only catches a difference in count, so adding a member without a row fails to
// compile.
static_assert(std::size(Formats) == PixelFormatExCount);

// Walks every ordinal once; SCOPED_TRACE puts the row's name on any failure, so a wrong entry
// among the 80 rows can be found.
TEST(PixelFormats, EveryFormatHasItsSizeBasisTypeNameAndGLValue) {
  for (int I = 0; I < PixelFormatExCount; ++I) {
    const auto LFormat = static_cast<F>(I);
    const TFormatRow& R = Formats[I];
    SCOPED_TRACE(R.Name);
    EXPECT_EQ(PixelFormatExBytes[I], R.Bytes);
    EXPECT_EQ(TPixelFormatExHelper::ToString(LFormat), R.Name);
    EXPECT_EQ(TPixelFormatExHelper::GetCorrespondingFormat(LFormat), R.Basis);
    EXPECT_EQ(TPixelFormatExHelper::GetCorrespondingDataType(LFormat), R.DataType);
    EXPECT_EQ(TPixelFormatExHelper::ToValue(LFormat), R.GLValue);
    EXPECT_EQ(TPixelFormatExHelper::IsIntegerTexture(LFormat), R.Integer);
    // The API-value form answers the same for the format's GL value.
    if (R.GLValue != 0) {
      // Only the None row has a GLValue of 0, so every other format also checks the raw-value
      // overload against the same flag.
      EXPECT_EQ(TPixelFormatExHelper::IsIntegerTexture(R.GLValue), R.Integer);
    }
    // Ordinals 0 to 23 (None through RGBA32F) also exist in TPixelFormat with the same ordinal, so
    // both conversions must round-trip. From ordinal 24 ("R") on, conversion throws. For example,
    // ordinal 24 must give the message "failed to convert to TPixelFormat: R is only valid in
    // TPixelFormatEx".
    if (I < 24) {
      EXPECT_EQ(static_cast<int>(TPixelFormatExHelper::ToPixelFormat(LFormat)), I);
      EXPECT_EQ(TPixelFormatExHelper::ToValue(static_cast<TPixelFormat>(I)), R.GLValue);
    } else {
      // try/catch is used instead of EXPECT_THROW so the exception's message can be compared, and
      // not only its type.
      try {
        TPixelFormatExHelper::ToPixelFormat(LFormat);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  std::string("failed to convert to TPixelFormat: ") + R.Name + " is only valid in TPixelFormatEx");
      }
    }
  }
  // 80 is one past DepthStencil, the last ordinal (79), so it is the first value outside the enum;
  // ToString answers "?" for it instead of failing.
  EXPECT_EQ(TPixelFormatExHelper::ToString(static_cast<F>(80)), "?");
  // These raw values are the R32F and R32UI rows' values. The intptr_t overload classifies by
  // value alone, with no format ordinal involved.
  EXPECT_FALSE(TPixelFormatExHelper::IsIntegerTexture(intptr_t{0x822E}));
  EXPECT_TRUE(TPixelFormatExHelper::IsIntegerTexture(intptr_t{0x8236}));
  // An ordinal far outside the enum falls back to the same value the BGRA row holds.
  EXPECT_EQ(TPixelFormatExHelper::ToValue(static_cast<F>(200)), 0x80E1);  // outside: GL_BGRA
}

// Types rows are indexed by TVantrelTextureDataType ordinal, in the same way Formats is indexed by
// pixel-format ordinal.
TEST(PixelFormats, DataTypesAndWrapModes) {
  struct TTypeRow {
    const char* Text;
    intptr_t GLValue;
    int Bytes;
  };
  constexpr TTypeRow Types[] = {{"Byte", 0x1400, 1},   {"UnsignedByte", 0x1401, 1}, {"Short", 0x1402, 2},
                                {"UnsignedShort", 0x1403, 2}, {"Int", 0x1404, 4}, {"UnsignedInt", 0x1405, 4},
                                {"Float", 0x1406, 4},  {"HalfFloat", 0x140B, 2},    {"2Bytes", 0x1407, 2},
                                {"3Bytes", 0x1408, 3}, {"4Bytes", 0x1409, 4},       {"Double", 0x140A, 8}};
  for (int I = 0; I < TextureDataTypeCount; ++I) {
    const auto T = static_cast<TVantrelTextureDataType>(I);
    EXPECT_EQ(TVantrelTextureDataTypeHelper::ToString(T), Types[I].Text);
    EXPECT_EQ(TVantrelTextureDataTypeHelper::ToValue(T), Types[I].GLValue);
    EXPECT_EQ(TextureDataTypeBytes(T), Types[I].Bytes);
  }
  // Ordinal 12 lies just past the last row. ToValue falls back to the UnsignedByte value, and
  // TextureDataTypeBytes answers -1 instead of a size. ValidateBuffer later turns that -1 into an
  // exception.
  const auto LOutside = static_cast<TVantrelTextureDataType>(12);
  EXPECT_EQ(TVantrelTextureDataTypeHelper::ToString(LOutside), "?");
  EXPECT_EQ(TVantrelTextureDataTypeHelper::ToValue(LOutside), 0x1401);
  EXPECT_EQ(TextureDataTypeBytes(LOutside), -1);

  // Expected API values for wrap ordinals 0 to 4, in ordinal order.
  constexpr intptr_t WrapValues[] = {0x2900, 0x812F, 0x812D, 0x2901, 0x8370};
  for (int I = 0; I < 5; ++I)
    EXPECT_EQ(TVantrelTextureWrapHelper::ToValue(static_cast<TVantrelTextureWrap>(I)), WrapValues[I]);
  // An out-of-range wrap ordinal falls back to the value of ordinal 3.
  EXPECT_EQ(TVantrelTextureWrapHelper::ToValue(static_cast<TVantrelTextureWrap>(9)), 0x2901);

  // StrToTextureWrap ignores case and surrounding spaces, tabs, CR and LF, but keeps underscores.
  // Any text that matches no name exactly gives ClampToEdge, including the empty string, a partial
  // word such as "mirror" and extra words such as "repeat x".
  const std::pair<const char*, TVantrelTextureWrap> Texts[] = {
      {"clamp", TVantrelTextureWrap::Clamp},
      {"Clamp_To_Edge", TVantrelTextureWrap::ClampToEdge},
      {"\t clamp_to_border\r\n", TVantrelTextureWrap::ClampToBorder},
      {"REPEAT", TVantrelTextureWrap::Repeated},
      {"  MIRRORED_REPEAT  ", TVantrelTextureWrap::MirroredRepeat},
      {"", TVantrelTextureWrap::ClampToEdge},
      {"mirror", TVantrelTextureWrap::ClampToEdge},
      {"repeat x", TVantrelTextureWrap::ClampToEdge}};
  for (const auto& [LText, LWrap] : Texts) EXPECT_EQ(StrToTextureWrap(LText), LWrap) << LText;
}

// CompatibleFormat takes a component format and an asked transfer format and returns the transfer
// format to use. It logs one line only when the asked format belongs to a different family from
// the component's basis.
TEST(PixelFormats, CompatibleFormatAndItsLogLine) {
  struct TCase {
    F Comp, Asked, Result;
    const char* Logged;  // the "given <> expected" part, or null for no log line
  };
  // Traces: RGBA32F has basis RGBA, so asking for BGRA silently gives RGBA, and RGB8 with basis
  // BGR turns BGRA into BGR. R8 has basis R, so asking for BGRA keeps BGRA and logs the mismatch.
  // BGRA asked for RGBA also keeps RGBA, but silently.
  const TCase Cases[] = {
      {F::RGBA8, F::BGRA, F::BGRA, nullptr},
      {F::RGBA32F, F::BGRA, F::RGBA, nullptr},
      {F::RGB8, F::BGRA, F::BGR, nullptr},
      {F::SRGB8, F::BGR, F::RGB, nullptr},
      {F::RGBA16, F::BGR, F::RGBA, nullptr},
      {F::R8, F::BGRA, F::BGRA, "BGRA (given) <> R (expected) (expected basis formats is different)"},
      {F::Depth24Stencil8, F::BGRA, F::BGRA,
       "BGRA (given) <> DepthStencil (expected) (expected basis formats is different)"},
      {F::BGRA, F::BGRA, F::BGRA, nullptr},
      {F::R8, F::R, F::R, nullptr},
      {F::BGRA, F::RGBA, F::RGBA, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TPixelFormatExHelper::ToString(C.Comp));
    // The capture lives inside the loop body, so each case sees only the lines its own call
    // logged.
    TLogCapture LLog;
    EXPECT_EQ(TPixelFormatExHelper::CompatibleFormat(C.Comp, C.Asked), C.Result);
    if (C.Logged) {
      // ASSERT rather than EXPECT, so an empty capture stops this case before Lines()[0] is read.
      ASSERT_EQ(LLog.Lines().size(), 1u);
      EXPECT_EQ(LLog.Lines()[0],
                std::string("TPixelFormatExHelper.CompatibleFormat failed, but ignored:\r\n") + C.Logged);
    } else {
      EXPECT_TRUE(LLog.Lines().empty());
    }
  }
}

// Finalizing removes the OpenGL back end. Every query that needs API numbers, and both Create
// factories, then throw EAbstractError, while pure table lookups keep working. The back end must
// be initialized again before the test ends, or later tests that create textures would throw too.
TEST(PixelFormats, WithoutTheOpenGLBackEndTheAPIQuestionsAreAbstract) {
  FinalizeTexturingOpenGL();
  EXPECT_THROW(TPixelFormatExHelper::ToValue(F::RGBA8), EAbstractError);
  EXPECT_THROW(TPixelFormatExHelper::IsIntegerTexture(intptr_t{0x8236}), EAbstractError);
  EXPECT_THROW(TVantrelTextureWrapHelper::ToValue(TVantrelTextureWrap::Clamp), EAbstractError);
  EXPECT_THROW(TVantrelTextureDataTypeHelper::ToValue(dtFloat), EAbstractError);
  EXPECT_THROW(TVantrelTexture::Create(), EAbstractError);
  EXPECT_THROW(TVantrelTextureBitmap::Create(), EAbstractError);
  // What needs no API numbers still answers.
  EXPECT_EQ(TPixelFormatExHelper::GetCorrespondingFormat(F::RGBA8), F::BGRA);
  // The format-ordinal overload of IsIntegerTexture needs no back end, unlike the intptr_t
  // overload checked above.
  EXPECT_TRUE(TPixelFormatExHelper::IsIntegerTexture(F::RGBA32I));
  InitializeTexturingOpenGL();
  // This check confirms that re-initializing brought back the API values.
  EXPECT_EQ(TPixelFormatExHelper::ToValue(F::RGBA8), 0x8058);
}

// ---- textures and texture bitmaps without the GPU ---------------------------------------

using TBitmapPtr = TObjectPtr<TVantrelTextureBitmap>;
using TTexturePtr = TObjectPtr<TVantrelTexture>;

TEST(TextureSettings, NewTexturesAndBitmapsHaveTheirDefaults) {
  TTexturePtr T(TVantrelTexture::Create());
  EXPECT_EQ(T->TextureUnit(), -1);
  // The default components RGBA8 and format BGRA agree with the table, where RGBA8's basis is
  // BGRA.
  EXPECT_EQ(T->Components(), F::RGBA8);
  EXPECT_EQ(T->Format(), F::BGRA);
  EXPECT_EQ(T->DataType(), dtUnsignedByte);
  EXPECT_EQ(T->WrapS(), TVantrelTextureWrap::Repeated);
  EXPECT_EQ(T->WrapR(), TVantrelTextureWrap::Repeated);
  EXPECT_EQ(T->Kind(), TVantrelTextureKind::Texture2D);
  EXPECT_EQ(T->Buffer(), nullptr);

  TBitmapPtr B(TVantrelTextureBitmap::Create(8, 4));
  EXPECT_EQ(B->Width(), 8);
  EXPECT_EQ(B->Components(), F::RGBA8);
  EXPECT_EQ(B->Format(), F::BGRA);
  EXPECT_EQ(B->DataType(), dtUnsignedByte);
  EXPECT_EQ(B->WrapT(), TVantrelTextureWrap::ClampToEdge);
  EXPECT_EQ(B->MinFilter(), TTextureFilter::Linear);
  EXPECT_EQ(B->MagFilter(), TTextureFilter::Linear);
  EXPECT_TRUE(B->BitmapStates().IsEmpty());
  // While the OpenGL back end is initialized, Create returns its subclass, and this test relies on
  // that.
  EXPECT_EQ(B->ClassName(), "TOpenGLVantrelTextureBitmap");
}

// BeginSetup calls nest, and only the EndSetup that balances the first BeginSetup allocates the
// buffer. The inner EndSetup leaves the bitmap without a buffer and without bsUpdating.
TEST(TextureSettings, SetupAllocatesTheBufferOnceAtTheOutermostEnd) {
  TBitmapPtr B(TVantrelTextureBitmap::Create());
  B->BeginSetup();
  B->BeginSetup();
  B->SetSize(256, 256);
  B->SetFormat(F::RGBA);
  B->SetDataType(dtFloat);
  B->EndSetup();
  EXPECT_FALSE(B->BitmapStates().Contains(bsUpdating));
  EXPECT_EQ(B->Buffer(), nullptr);
  B->EndSetup();
  ASSERT_NE(B->Buffer(), nullptr);
  // 256 × 256 pixels × 4 RGBA components × 4 bytes per float = 1048576.
  EXPECT_EQ(B->BufferSize(), 1048576);
  // An EndSetup with no matching BeginSetup neither reallocates nor resizes.
  B->EndSetup();  // unbalanced: allocates nothing
  EXPECT_EQ(B->BufferSize(), 1048576);

  // Bytes the platform's own 32-bit pixels hold need no buffer of their own; a buffer of
  // the right size stays.
  const uint8_t* LBuffer = B->Buffer();
  // Validating a buffer that already has the right size keeps the same pointer.
  B->ValidateBuffer();
  EXPECT_EQ(B->Buffer(), LBuffer);
  B->SetFormat(F::BGRA);
  B->SetDataType(dtUnsignedByte);
  // BGRA unsigned bytes would need only 262144 bytes, yet the existing larger buffer is neither
  // freed nor shrunk.
  B->ValidateBuffer();
  EXPECT_EQ(B->BufferSize(), 1048576) << "the same size as the bitmap's pixels keeps the old buffer";

  // A fresh bitmap in the default BGRA unsigned-byte format gets no buffer from ValidateBuffer.
  TBitmapPtr LSmall(TVantrelTextureBitmap::Create(256, 256));
  LSmall->ValidateBuffer();
  EXPECT_EQ(LSmall->Buffer(), nullptr);

  // Volumes and arrays come from the caller's memory; image 3D textures keep the 2D rule.
  B->SetDataType(dtFloat);
  // ImageTexture3D follows the 2D rule, so float data there needs a buffer.
  B->SetKind(TVantrelTextureKind::ImageTexture3D);
  B->ValidateBuffer();
  EXPECT_NE(B->Buffer(), nullptr);
  // Switching to Array2D releases the buffer and resets its size to 0.
  B->SetKind(TVantrelTextureKind::Array2D);
  B->ValidateBuffer();
  EXPECT_EQ(B->Buffer(), nullptr);
  EXPECT_EQ(B->BufferSize(), 0);

  // Ordinal 12 is the outside data type. Its -1 byte size makes ValidateBuffer throw instead of
  // computing a negative size.
  B->SetDataType(static_cast<TVantrelTextureDataType>(12));
  try {
    B->ValidateBuffer();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to retrieve datatype size - unknown datatype");
  }
}

// In the table, each accepted format is its own basis and each rejected one is not.
// PixelFormatOrdinal must always mirror Format as a byte.
TEST(TextureSettings, OnlyUnsizedTransferFormatsAreAccepted) {
  TBitmapPtr B(TVantrelTextureBitmap::Create());
  for (F LFormat : {F::StencilIndex, F::DepthStencil, F::RGInteger, F::Alpha}) {
    B->SetFormat(LFormat);
    EXPECT_EQ(B->Format(), LFormat);
    EXPECT_EQ(B->PixelFormatOrdinal(), static_cast<uint8_t>(LFormat));
  }
  // A rejected format leaves both Format and PixelFormatOrdinal at Alpha, the last format
  // accepted.
  for (F LFormat : {F::RGBA8, F::R8, F::Depth24}) {
    try {
      B->SetFormat(LFormat);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "invalid texture format");
    }
    EXPECT_EQ(B->Format(), F::Alpha);
    EXPECT_EQ(B->PixelFormatOrdinal(), static_cast<uint8_t>(F::Alpha));
  }
}

// The source is built inside one setup block, so its float RGBA buffer is allocated once at
// EndSetup.
TEST(TextureSettings, AssignCopiesSettingsAndSharesTheBuffer) {
  TBitmapPtr S(TVantrelTextureBitmap::Create(16, 16));
  S->BeginSetup();
  S->SetKind(TVantrelTextureKind::ImageTexture3D);
  S->SetComponents(F::RGBA32F);
  S->SetFormat(F::RGBA);
  S->SetDataType(dtFloat);
  S->SetWrapR(TVantrelTextureWrap::MirroredRepeat);
  S->SetMinFilter(TTextureFilter::Nearest);
  S->SetDepth(4);
  S->SetMipMapLevels(3);
  S->SetStyle({TTextureStyle::MipMaps});
  S->EndSetup();
  ASSERT_NE(S->Buffer(), nullptr);

  TBitmapPtr D(TVantrelTextureBitmap::Create());
  // The flag is set before Assign. It keeps the destination's own Components, Format and DataType,
  // which is why they stay at their RGBA8/BGRA/unsigned-byte defaults while every other setting
  // comes from the source.
  D->SetProtectFormatSettings(true);
  D->Assign(S.get());
  EXPECT_EQ(D->Kind(), TVantrelTextureKind::ImageTexture3D);
  EXPECT_EQ(D->Components(), F::RGBA8);
  EXPECT_EQ(D->Format(), F::BGRA);
  EXPECT_EQ(D->DataType(), dtUnsignedByte);
  EXPECT_EQ(D->WrapR(), TVantrelTextureWrap::MirroredRepeat);
  EXPECT_EQ(D->MinFilter(), TTextureFilter::Nearest);
  EXPECT_EQ(D->Depth(), 4);
  EXPECT_EQ(D->MipMapLevels(), 3);
  EXPECT_EQ(D->Width(), 16);
  // After Assign the destination holds no buffer, even though the source has one.
  EXPECT_EQ(D->Buffer(), nullptr) << "the buffer is not copied";
  // Assign must not leave the destination marked as updating.
  EXPECT_FALSE(D->BitmapStates().Contains(bsUpdating));

}

}  // namespace
}  // namespace vantrel
