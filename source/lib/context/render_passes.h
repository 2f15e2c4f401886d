// Render passes as the rendering context runs them. A pass is one extra drawing step of a
// frame with its own target: the scene again from another point of view (shadows,
// reflection, environment) or a screen rectangle through a filter material. The pass
// controllers of the viewport library own a pass's settings, target and material; the
// context sees them only through IRenderPassController. A context keeps its passes by id
// in TRenderPasses and runs them with ExecuteRenderPass / ProcessRenderPasses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/context/context_types.h"
#include "lib/utils/life_token.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/types.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/construction.h"

namespace vantrel {

class TMaterial;
class TMaterialSource;
class TTexture;
class TVantrelContext;
class TRenderPass;

enum class TRenderPassType : uint8_t {
  Pre,           // before the main scene
  Intermediate,  // drawn together with every primitive of the main scene
  Post           // after the main scene
};

enum class TRenderPassMethod : uint8_t {
  RenderListToFBO,  // the render list through a rendering callback
  RectToFBO         // the controller's output texture as a screen rectangle
};

// Which callback of the render context a RenderListToFBO pass uses.
enum class TRenderPassRenderingProc : uint8_t { DefaultRendering, ListRendering };

struct TRenderContext;
using PRenderContext = TRenderContext*;
using TRenderListProc = std::function<void(PRenderContext ARenderContext)>;
// ACount: the index of the current iteration, from 0.
using TOnRenderingPass = std::function<void(TContext3D* AContext, int ACount, TRenderPass* APass)>;
using TOnRenderPassApplyMaterial = std::function<void(TMaterial* AOriginal, TMaterial* ANew)>;

// The viewport's rendering callbacks for one frame.
struct TRenderContext {
  TObject* Viewport = nullptr;
  TRenderListProc DefaultRenderingProc;
  TRenderListProc ListRenderingProc;

  // AContext is accepted for symmetry with the viewport's call and not kept.
  static TRenderContext Create(TContext3D* AContext, TObject* AViewport, TRenderListProc ADefaultRenderingProc,
                               TRenderListProc AListRenderingProc);
};

// What the context asks of a pass controller. The controllers live in the viewport
// library, above the context; a controller object derives from TObject and this class.
class IRenderPassController {
 public:
  virtual ~IRenderPassController() = default;

  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool AValue) = 0;
  virtual int Iterations() const = 0;
  // Set when the controller wants its next frame skipped (once).
  virtual bool RenderingSkipped() const = 0;
  virtual void ResetSkippedRendering() = 0;
  virtual void IncFrameCount() = 0;
  virtual TRenderPassRenderingProc RenderProc() const = 0;
  virtual TRenderPassMethod Method() const = 0;
  // The pass material source; null when the pass draws with the primitives' own materials.
  virtual TMaterialSource* Shader() const = 0;
  virtual TTexture* OutputTexture() = 0;
  // Makes the controller's renderer current and binds its target.
  virtual void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, uint32_t AStencil) = 0;
  virtual void EndRenderPassRendering(TContext3D* AContext) = 0;
  virtual TPoint ComputeRenderingSize(TContext3D* AContext, int AWidth, int AHeight) = 0;
  virtual bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const = 0;
  // Draws ATexture as a screen rectangle through the pass material.
  virtual void RenderToContext(TVantrelContext* AContext, TTexture* ATexture, const TRectF& ARect,
                               const TPoint& ADstPos) = 0;
};

class TRenderPass : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TObject::Construct;
  virtual void Construct(TContext3D* AContext, TObject* AController);
  // Leaves the lists of its context (running passes) and of the context it is an
  // intermediate pass of.
  ~TRenderPass() override;
  // Called by an engine context that goes before the pass: the pass has no context any more.
  void ContextDestroyed() {
    FContext = nullptr;
    FEngineContext = nullptr;
  }

  const std::string& Id() const { return FId; }
  void SetId(const std::string& AValue) { FId = AValue; }
  TRenderPassType _Type() const { return FType; }
  void Set_Type(TRenderPassType AValue) { FType = AValue; }
  TRenderPassMethod Method() const { return FMethod; }
  void SetMethod(TRenderPassMethod AValue) { FMethod = AValue; }
  TContext3D* Context() const { return FContext; }
  TObject* Controller() const { return FController; }
  // The controller as a pass controller: null without one; a controller of any other
  // class raises the invalid-cast error.
  IRenderPassController* PassController() const;

  TOnRenderingPass OnBeginRendering;
  TOnRenderingPass OnEndRendering;
  TOnRenderPassApplyMaterial OnApplyMaterial;

  // False without a controller; writing without one does nothing.
  bool Enabled() const;
  void SetEnabled(bool AValue);

  // Prepares the context for one frame of the pass: false when the pass does not render
  // this frame (disabled, not an engine context, skipped once by its controller, or its
  // scene already open: the pass walk started again from one of its events).
  bool BeginScene();
  void EndScene();
  // Whether the pass has a context to draw into. One without (its renderer waits for a
  // size of at least one pixel) sits the frame out rather than failing it; the first frame
  // of such a stretch says so in the log.
  bool HasTarget();
  bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const;
  int GetIterations() const;
  TMaterialSource* GetControllerShader() const;
  // Rendering events may free passes (a controller freed, renamed or retyped): code that
  // goes on after one watches the passes it still has to touch.
  const TLifeToken& LifeToken() const { return FLifeToken; }

 private:
  // Ends the controller's rendering and gives the context its size back.
  void CloseScene();

  std::string FId;
  TRenderPassType FType = TRenderPassType::Pre;
  TRenderPassMethod FMethod = TRenderPassMethod::RenderListToFBO;
  friend class TVantrelContext;
  TContext3D* FContext = nullptr;
  TVantrelContext* FEngineContext = nullptr;
  // The context whose intermediate passes list this pass (the viewport's, not the pass's own).
  TVantrelContext* FIntermediateOf = nullptr;
  TObject* FController = nullptr;
  TVantrelContextSize FOldViewport{};
  // Between a BeginScene that returned true and its EndScene.
  bool FInScene = false;
  bool FNoTargetLogged = false;
  TLifeToken FLifeToken;
};

// Frees a pass that leaves the dictionary when it has an id; passes without one belong
// to whoever made them.
struct TRenderPassDisposer {
  void Dispose(TRenderPass*& APass) const;
};

// The passes of a context by id, enumerated in registration order, so several passes of
// one type always run in the order they were registered.
class TRenderPasses : public TDictionary<std::string, TRenderPass*, TStringHash, std::equal_to<>, TRenderPassDisposer> {
 public:
  explicit TRenderPasses(TContext3D* AContext) : FContext(AContext) {}
  ~TRenderPasses() { Clear(); }
  TRenderPasses(const TRenderPasses&) = delete;
  TRenderPasses& operator=(const TRenderPasses&) = delete;

  TContext3D* Context() const { return FContext; }
  // The enabled passes of the type, in enumeration order.
  std::vector<TRenderPass*> GetPreProcessingPasses() const { return PassesOfType(TRenderPassType::Pre); }
  std::vector<TRenderPass*> GetPostProcessingPasses() const { return PassesOfType(TRenderPassType::Post); }

 private:
  std::vector<TRenderPass*> PassesOfType(TRenderPassType AType) const;
  TContext3D* FContext;
};

}  // namespace vantrel
