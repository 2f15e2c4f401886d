// Records of the rendering context and its error routines.
#include "lib/context/context_types.h"

#include <gtest/gtest.h>

#include "lib/context/context_types_opengl.h"
#include "lib/context/extension.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

// Create turns the cut-off in degrees into its cosine: 180 gives -1, 0 gives 1 and 60 gives 0.5.
TEST(ContextTypes, ShaderLightFromALightDescriptionAndBack) {
  struct TCase {
    float CutOff;
    float Cos;
  };
  for (const TCase& C : {TCase{180, -1}, TCase{0, 1}, TCase{60, 0.5f}}) {
    TLightDescription D;
    D.Enabled = false;
    D.Color = 0xFF336699;
    D.LightType = TLightType::Spot;
    D.SpotCutOff = C.CutOff;
    D.SpotExponent = 3;
    D.Position = {1, 2, 3};
    D.Direction = {0, -1, 0};
    const TVantrelShaderLight L = TVantrelShaderLight::Create(D);
    EXPECT_NEAR(L.SpotCosCutoff, C.Cos, 1e-6);
    // A false Enabled is stored as the int 0, a spot light as type 2, and the position gains w =
    // 1.
    EXPECT_EQ(L.Enabled, 0);
    EXPECT_FALSE(L.IsEnabled());
    EXPECT_EQ(L.LightType, 2);
    EXPECT_EQ(L.Position, TVector3D(1, 2, 3, 1));
    // Converting back gives every field again, the cut-off included, for each of the three angles.
    const TLightDescription B = L.ToLightDescription();
    EXPECT_FALSE(B.Enabled);
    EXPECT_EQ(B.Color, D.Color);
    EXPECT_EQ(B.LightType, D.LightType);
    EXPECT_EQ(B.SpotCutOff, D.SpotCutOff);
    EXPECT_EQ(B.SpotExponent, D.SpotExponent);
    EXPECT_EQ(B.Position, D.Position);
    EXPECT_EQ(B.Direction, D.Direction);
  }
}

TEST(ContextTypes, MaterialDefaultsAndBlendConstructors) {
  const TVantrelShaderMaterial M = TVantrelShaderMaterial::Create();
  // Shininess 32, one texture, tiling 1 in entry 15 and a specular grey of 0.75 with alpha 1.
  EXPECT_EQ(M._Shininess, 32);
  EXPECT_EQ(M._Textures, 1);
  EXPECT_EQ(M._Texture[15]._Tiling[1], 1);
  EXPECT_EQ(M._Specular, TAlphaColorF(0.75f, 0.75f, 0.75f, 1));

  // With only the flag, Create uses add for both equations and the factor pairs
  // One/OneMinusSrcColor and One/OneMinusSrcAlpha.
  EXPECT_EQ(TBlendSetting::Create(false), (TBlendSetting{false, befAdd, befAdd, bfOne, bfOneMinusSrcColor, bfOne,
                                                          bfOneMinusSrcAlpha}));
  EXPECT_EQ(TBlendSetting::CreateForFMX().ColorDest, bfOneMinusSrcAlpha);
  // One equation and one factor pair are copied to both factor slots alike.
  EXPECT_EQ(TBlendSetting::Create(true, befMax, bfSrcAlpha, bfZero),
            (TBlendSetting{true, befMax, befMax, bfSrcAlpha, bfZero, bfSrcAlpha, bfZero}));
  const TPlaneF P = TPlaneF::Create(2.5, 0.0, 0.0, -1.0);
  EXPECT_EQ(P.NX, 2.5f);
  // The fourth value is the distance, also element 3 of the pointer.
  EXPECT_EQ(P.Distance(), -1.0f);
  EXPECT_EQ(P.GetPointer()[3], -1.0f);
}

TEST(ContextTypes, PlaneViewsShareTheFourValues) {
  // Values, Normal, Distance, AsVector3D and GetPointer read the same four floats, so SetValues
  // shows in each.
  TPlaneF P = TPlaneF::Create(TPoint3D(1, 2, 3), 4);
  EXPECT_EQ(P.Values(), (std::array<float, 4>{1, 2, 3, 4}));
  P.SetValues({0, 0, -1, 2.5f});
  EXPECT_EQ(P.Normal(), TPoint3D(0, 0, -1));
  EXPECT_EQ(P.Distance(), 2.5f);
  EXPECT_EQ(P.AsVector3D(), TVector3D(0, 0, -1, 2.5f));
  EXPECT_EQ(P.GetPointer()[2], -1.0f);
}

TEST(ContextTypes, ErrorRoutinesLogWithPrefixCallTheHookAndRaiseWithoutPrefix) {
  struct TCall {
    TObject* Sender;
    int Kind;
    std::string Message;
  };
  std::vector<TCall> LCalls;
  // The hook records every error with its kind and its prefixed message.
  ContextErrorHook = [&](TObject* ASender, int AKind, const std::string& AMessage) {
    LCalls.push_back({ASender, AKind, AMessage});
  };
  TLogCapture LLog;
  try {
    RaiseContextException(nullptr, "error in %s", "Draw");
    ADD_FAILURE();
  } catch (const EContext3DException& E) {
    EXPECT_EQ(E.Message(), "error in Draw");
  }
  try {
    RaiseInitializationException(nullptr, "Failed to initialize context: %s", "no device");
    ADD_FAILURE();
  } catch (const EContext3DException&) {
    ADD_FAILURE() << "an initialization failure is a plain Exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Failed to initialize context: no device");
  }
  // Cleared before the ASSERT, since an early return would leave the hook writing to LCalls after
  // LCalls is gone.
  ContextErrorHook = nullptr;
  ASSERT_EQ(LCalls.size(), 2u);
  // Kind 0 marks the context error and 2 the initialization error.
  EXPECT_EQ(LCalls[0].Kind, 0);
  EXPECT_EQ(LCalls[0].Message, "[Context Exception]: error in Draw");
  EXPECT_EQ(LCalls[1].Kind, 2);
  EXPECT_EQ(LCalls[1].Message, "[Initialization Exception]: Failed to initialize context: no device");
  EXPECT_TRUE(LLog.Contains("[Context Exception]: error in Draw"));
}

TEST(ContextTypes, ShaderCompileReportShowsTheNamedSourceLines) {
  const std::string LSource = "line one\r\nline two\nline three\n";
  struct TCase {
    const char* InfoLog;
    const char* Expected;
  };
  const TCase LCases[] = {
      // The third ":"-separated piece names the line.
      {"ERROR: 0:2: bad", "\r\nERROR: 0:2: bad\r\n\r\n\tline two\r\n\r\n"},
      // 0 shows the first line; a number not below the line count shows nothing.
      {"ERROR: 0:0: x\nERROR: 0:3: y", "\r\nERROR: 0:0: x\r\n\r\n\tline one\r\n\r\n\r\nERROR: 0:3: y\r\n\r\n"},
      // Mesa's form "0:LINE(COL): ...".
      {"0:2(5): error: syntax", "\r\n0:2(5): error: syntax\r\n\r\n\tline two\r\n\r\n"},
      // No line number at all; empty lines are skipped.
      {"\nwarning only\n", "\r\nwarning only\r\n\r\n"},
  };
  // Each non-empty log line is wrapped in "\r\n" and, when it names a source line in range,
  // followed by that line after a tab.
  for (const TCase& C : LCases) EXPECT_EQ(ShaderCompileReport(C.InfoLog, LSource), C.Expected) << C.InfoLog;

  int LHookCalls = 0;
  // Counts the hook calls of kind 1, the shader compile kind.
  ContextErrorHook = [&](TObject*, int AKind, const std::string&) { LHookCalls += AKind == 1; };
  TLogCapture LLog;
  // With false as the second argument nothing is raised, yet hook and log are still reached.
  EXPECT_NO_THROW(RaiseShaderCompileException(nullptr, false, "shader %s: %s", "L", "0:1(1): e", LSource));
  // The global switch stops the raise the call asks for; it is set back before the next call,
  // which expects one.
  RaiseShaderCompileErrors = false;
  EXPECT_NO_THROW(RaiseShaderCompileException(nullptr, true, "shader %s: %s", "L", "0:1(1): e", LSource));
  RaiseShaderCompileErrors = true;
  EXPECT_THROW(RaiseShaderCompileException(nullptr, true, "shader %s: %s", "L", "0:1(1): e", LSource),
               EContext3DException);
  ContextErrorHook = nullptr;
  // All three calls reached the hook and the log, raised or not.
  EXPECT_EQ(LHookCalls, 3);
  EXPECT_EQ(LLog.Count("[Shader Compile Exception]: shader L: "), 3);
}

}  // namespace
}  // namespace vantrel


namespace vantrel {
namespace {

// Takes its names from the given text through AddNames, so the list can be tested from a fixed
// string.
class TTextExtensions : public TExtensions {
 public:
  explicit TTextExtensions(std::string AText) : FText(std::move(AText)) {}
  void LoadExtensions() override { AddNames(FText); }

 private:
  std::string FText;
};

TEST(ContextExtensions, NamesSplitAtBlanksAndFoundInAnyCase) {
  TTextExtensions LList("GL_EXT_b GL_ARB_texture_compression ");
  LList.LoadExtensions();
  // The trailing blank adds no empty name, and the lookup ignores case.
  EXPECT_EQ(LList.Count(), 2);
  EXPECT_TRUE(LList.GetExtension("gl_arb_texture_compression"));
  EXPECT_FALSE(LList.GetExtension(""));
  EXPECT_EQ(BlendFactorToGL(static_cast<TBlendFactor>(40)), uint32_t(1));  // GL_ONE
  EXPECT_EQ(BlendEquationToGL(static_cast<TBlendEquationFunc>(9)), uint32_t(0x8006));  // GL_FUNC_ADD
  EXPECT_EQ(BlendFactorToGL(bfOneMinusDstColor), uint32_t(0x0307));
}

}  // namespace
}  // namespace vantrel
