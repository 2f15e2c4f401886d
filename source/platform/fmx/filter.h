// Image filters of the platform layer: a filter draws its input image through one or more
// full-image passes, each with a pixel shader of its own and the shared filter vertex
// shader, on the filter manager's 3D context, and hands back the output picture. Filters
// are registered by name and category with TFilterManager and created on demand; their
// parameters are described by a filter record and set by name.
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
  // Runs every pass and copies the result into AOutput (resized to the output size).
  void ApplyToBitmap(TBitmap& AOutput);

  int PassCount() const { return FPassCount; }

 protected:
  // The output size for an input of AWidth x AHeight; the input size by default.
  virtual void CalcSize(int& AWidth, int& AHeight);
  // Binds the shared vertex shader with FShaders[FPass] and loads the parameters: floats
  // as four equal components, points divided by the input size (y from the bottom when
  // the context's target is flipped), colours as (R, G, B, A) / 255.
  virtual void LoadShaders();

  TFilterRec FAttr;
  std::vector<TContextShader*> FShaders;
  int FPass = 0;
  int FPassCount = 1;
  TTexture* FInput = nullptr;
  bool FAntiAlise = false;
  std::string FNeedInternalSecondTex;

 private:
  int FInputWidth = 0;
  int FInputHeight = 0;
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
  static void ResetContext();
  // The vertex shader every filter pass runs with: a quad in pixels, TEX0 the texture coordinate.
  static TContextShader* FilterVertexShader();
};

}  // namespace vantrel
