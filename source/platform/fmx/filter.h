// Image filters of the platform layer: a filter draws its input image through one or more
// full-image passes, each with a pixel shader of its own and the shared filter vertex
// shader, on the filter manager's 3D context, and hands back the output picture. Filters
// are registered by name and category with TFilterManager and created on demand; their
// parameters are described by a filter record and set by name.
//
// Texture space of a pass is the graphics API's own: TEX0 (0, 0) is the bottom-left corner
// of the output and t = 0 the bottom row of every input picture, so a pixel shader that
// samples "Input" at TEX0 gives back the picture unchanged. Points reach the shaders in the
// picture's own (top-down) coordinates divided by the input size; the shaders turn them
// into texture coordinates where they need to.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fmx/colors.h"
#include "platform/fmx/types.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TBitmap;
class TContext3D;
class TContextShader;
class TTexture;

enum class TFilterValueType : uint8_t { Float, Point, Color, Bitmap };

// A parameter value: the member of its type counts.
struct TFilterValue {
  float Float = 0;
  TPointF Point;
  TAlphaColor Color = 0;
  TBitmap* Bitmap = nullptr;
};

struct TFilterValueRec {
  std::string Name;
  std::string Desc;
  TFilterValueType ValueType = TFilterValueType::Float;
  TFilterValue Value;
  TFilterValue Default;
  TFilterValue Min;
  TFilterValue Max;
};

struct TFilterRec {
  std::string Name;
  std::string Desc;
  std::vector<TFilterValueRec> Values;
};

class TFilter : public TObject {
 public:
  // Takes the parameters with their defaults from AAttr.
  virtual void Construct(const TFilterRec& AAttr);
  ~TFilter() override;

  const TFilterRec& Attr() const { return FAttr; }
  // Raises EArgumentException for an unknown parameter name.
  const TFilterValue& Value(const std::string& AName) const;
  void SetValue(const std::string& AName, const TFilterValue& AValue);

  // The picture to filter (copied into the filter's input texture).
  void SetInput(const TBitmap& ABitmap);
  int InputWidth() const { return FInputWidth; }
  int InputHeight() const { return FInputHeight; }
  // Runs every pass and copies the result into AOutput (resized to the output size; an
  // output without area empties it).
  void ApplyToBitmap(TBitmap& AOutput);

  int PassCount() const { return FPassCount; }

 protected:
  // The output size for an input of AWidth x AHeight; the input size by default.
  virtual void CalcSize(int& AWidth, int& AHeight);
  // Binds the pass's shaders (BindPassShaders) and loads the parameters: floats as four
  // equal components, points divided by the input size, colours as (R, G, B, A) / 255,
  // pictures as textures. The pass's input picture is bound as "Input" after this hook.
  virtual void LoadShaders();
  // The shared vertex shader with FShaders[FPass] on the filter context.
  void BindPassShaders();
  // The context the passes draw on: the filter manager's current one.
  static TContext3D* FilterContext();

  TFilterRec FAttr;
  std::vector<TContextShader*> FShaders;
  int FPass = 0;
  int FPassCount = 1;
  // The picture given to SetInput; every pass after the first reads its predecessor's output.
  TTexture* FInput = nullptr;
  bool FAntiAlise = false;
  std::string FNeedInternalSecondTex;

 private:
  int FInputWidth = 0;
  int FInputHeight = 0;
  TTexture* FPassInput = nullptr;
  // The textures of picture parameters, by parameter name.
  std::map<std::string, TTexture*> FValueTextures;
};

class TFilterManager {
 public:
  using TFilterFactory = std::function<TFilter*()>;

  // Drops the registry and the filter context.
  static void UnInitialize();
  static void RegisterFilter(const std::string& ACategory, const std::string& AName, TFilterFactory AFactory);
  // Null for an unknown name; the caller frees the filter.
  static TFilter* FilterByName(const std::string& AName);
  static std::vector<std::string> FilterNames(const std::string& ACategory);
  // The 3D context the filters draw on, made on first use; resized (made again) on demand.
  static TContext3D* FilterContext(int AWidth, int AHeight);
  // The context made by the last FilterContext call; null when there is none.
  static TContext3D* CurrentContext();
  static void ResetContext();
  // The vertex shader every filter pass runs with: a quad in pixels, TEX0 the texture coordinate.
  static TContextShader* FilterVertexShader();
};

}  // namespace vantrel
