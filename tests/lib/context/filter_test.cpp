// Platform image filters run on the engine's GL context: a filter's passes draw the input
// picture through its pixel shaders and the output is read back.
#include "platform/fmx/filter.h"

#include <gtest/gtest.h>

#include "lib/context/context_gles_test_support.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/shader.h"

namespace vantrel {
namespace {

// Mixes each colour towards its inverse by _Amount: 1 gives 1 - c, 0 leaves c, and alpha passes
// unchanged.
constexpr char SInvertShader[] = R"(uniform sampler2D _Input;
uniform float _Amount;
varying vec4 TEX0;
void main() {
  vec4 c = texture2D(_Input, TEX0.xy);
  gl_FragColor = vec4(mix(c.rgb, vec3(1.0) - c.rgb, _Amount), c.a);
}
)";

// A filter whose passes all run the same inverting shader, as many times as the pass count given
// to Construct.
class TInvertFilter : public TFilter {
 public:
  // Each pass count gets its own name, "Invert1" or "Invert2", and one float value, Amount,
  // defaulting to 1 so a new filter inverts fully.
  static TFilterRec Attr(int APasses) {
    TFilterRec R{"Invert", "Inverts the colours.", {}};
    TFilterValueRec V;
    V.Name = "Amount";
    V.ValueType = TFilterValueType::Float;
    V.Default.Float = 1;
    R.Values.push_back(V);
    R.Name += std::to_string(APasses);
    return R;
  }
  void Construct(const TFilterRec& AAttr, int APasses) {
    TFilter::Construct(AAttr);
    TContextShader* LShader =
        testing::RegisterGLSLShader("InvertTest.fps", TContextShaderKind::PixelShader, SInvertShader,
                                    {TContextShaderVariable("Input", TContextShaderVariableKind::Texture, 0, 1),
                                     TContextShaderVariable("Amount", TContextShaderVariableKind::Float, 0, 1)});
    FPassCount = APasses;
    // One shader entry per pass; two passes invert twice.
    FShaders.assign(size_t(APasses), LShader);
  }
  using TFilter::Construct;
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
    // The factory captures Passes by value, so each registered name builds a filter with its own
    // count; TearDown's UnInitialize drops them so the next test registers afresh.
    for (int Passes : {1, 2})
      TFilterManager::RegisterFilter("Test", TInvertFilter::Attr(Passes).Name,
                                     [Passes] { return New<TInvertFilter>(TInvertFilter::Attr(Passes), Passes); });
  }
  void TearDown() override { TFilterManager::UnInitialize(); }
};

TEST_F(FilterTest, PassesDrawTheInputThroughTheirShaders) {
  // The category and name lookups ignore case: "test" finds "Test" and "invert1" below finds
  // "Invert1".
  EXPECT_EQ(TFilterManager::FilterNames("test"), (std::vector<std::string>{"Invert1", "Invert2"}));
  EXPECT_EQ(TFilterManager::FilterByName("Unknown"), nullptr);
  TObjectPtr<TBitmap> LInput(New<TBitmap>(8, 4));
  // Red goes up to 210 and green up to 180, so every value and 255 minus it fit in a byte.
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 8; ++X) LInput->SetPixel(X, Y, MakeAlphaColor(uint8_t(X * 30), uint8_t(Y * 60), 10));

  TObjectPtr<TFilter> LOnce(TFilterManager::FilterByName("invert1"));
  ASSERT_NE(LOnce, nullptr);
  EXPECT_THROW(LOnce->Value("Strength"), EArgumentException);
  LOnce->SetInput(*LInput);
  TObjectPtr<TBitmap> LOutput(New<TBitmap>());
  LOnce->ApplyToBitmap(*LOutput);
  ASSERT_EQ(LOutput->Width(), 8);
  ASSERT_EQ(LOutput->Height(), 4);
  // For example pixel (7, 3), input (210, 180, 10), comes out (45, 75, 245).
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 8; ++X)
      EXPECT_EQ(LOutput->GetPixel(X, Y), MakeAlphaColor(uint8_t(255 - X * 30), uint8_t(255 - Y * 60), 245)) << X << "," << Y;

  // Amount 0 keeps the picture; two inverting passes give it back too.
  LOnce->SetValue("Amount", TFilterValue{});
  LOnce->ApplyToBitmap(*LOutput);
  EXPECT_EQ(LOutput->GetPixel(7, 3), LInput->GetPixel(7, 3));
  TObjectPtr<TFilter> LTwice(TFilterManager::FilterByName("Invert2"));
  LTwice->SetInput(*LInput);
  // The second pass inverts the first pass's output, and 255 - (255 - v) gives v back.
  LTwice->ApplyToBitmap(*LOutput);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 8; ++X) EXPECT_EQ(LOutput->GetPixel(X, Y), LInput->GetPixel(X, Y)) << X << "," << Y;
}

}  // namespace
}  // namespace vantrel
