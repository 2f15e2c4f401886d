// The abstract 3D context of the platform layer: what every scene object, material and
// renderer draws through. It keeps the bookkeeping that does not depend on a graphics
// API (scene nesting, the current states, the model, camera, projection and screen
// matrices, the lights, material set-up around draws, picking) and leaves every GPU call
// to virtual hooks that a concrete context (the engine's OpenGL context, or a test double)
// fills in. Contexts are made through their class object (TContext3DClass), registered
// with TContextManager.
//
// The mesh types of the draw calls (TVertexBuffer, TIndexBuffer, TVertexDeclaration,
// TMeshData) live in platform/fmx/mesh.h; only references to them pass through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fmx/colors.h"
#include "platform/fmx/types.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/construction.h"
#include "platform/rtl/set.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

class TBitmap;
class TTexture;
class TMaterial;
class TContextShader;
class TVertexBuffer;
class TIndexBuffer;
class TVertexDeclaration;
class TContext3D;

class EContext3DException : public Exception {
 public:
  using Exception::Exception;
};

// The render states a context switches between. Pairs switch one feature on and off;
// the three face states choose which faces are culled (front face: back faces culled).
enum TContextState : uint8_t {
  cs2DScene,
  cs3DScene,
  csZTestOn,
  csZTestOff,
  csZWriteOn,
  csZWriteOff,
  csAlphaBlendOn,
  csAlphaBlendOff,
  csStencilOn,
  csStencilOff,
  csColorWriteOn,
  csColorWriteOff,
  csScissorOn,
  csScissorOff,
  csFrontFace,
  csBackFace,
  csAllFace
};
inline constexpr int ContextStateCount = 17;
using TContextStates = TSet<TContextState>;

enum class TStencilOp : uint8_t { Keep, Zero, Replace, Increase, Decrease, Invert };
enum class TStencilFunc : uint8_t { Never, Less, Lequal, Greater, Gequal, Equal, NotEqual, Always };

enum class TClearTarget : uint8_t { Color, Depth, Stencil };
using TClearTargets = TSet<TClearTarget>;

enum class TMultisample : uint8_t { None, TwoSamples, FourSamples };

// Camera: through the camera and its perspective projection; Screen: pixel coordinates of
// the context (origin top left, Y down).
enum class TProjection : uint8_t { Camera, Screen };

// Kinds of primitive lists. Int-backed: the engine passes further kinds of its own (5 is a
// triangle strip) through the same calls.
enum class TPrimitivesKind : int32_t { Points = 0, Lines = 1, Triangles = 2 };

enum class TContextStyle : uint8_t { RenderTargetFlipped, Fragile };
using TContextStyles = TSet<TContextStyle>;

enum class TIndexBufferSupport : uint8_t { Unknown, Int16, Int32 };

// Platform pixel formats; the engine's extended formats continue this list.
enum class TPixelFormat : uint8_t {
  None,
  RGB,
  RGBA,
  BGR,
  BGRA,
  RGBA16,
  BGR_565,
  BGRA4,
  BGR4,
  BGR5_A1,
  BGR5,
  BGR10_A2,
  RGB10_A2,
  L,
  LA,
  LA4,
  L16,
  Alpha,
  R16F,
  RG16F,
  RGBA16F,
  R32F,
  RG32F,
  RGBA32F
};

enum class TLightType : uint8_t { Directional, Point, Spot };

// One light as the context hands it to materials: absolute position and normalised
// direction (the light's +Z axis), colour and spot parameters (cut-off in degrees).
struct TLightDescription {
  bool Enabled = true;
  TAlphaColor Color = 0xFFFFFFFF;
  TLightType LightType = TLightType::Directional;
  float SpotCutOff = 180;
  float SpotExponent = 0;
  TPoint3D Position;
  TPoint3D Direction{0, 0, 1};
};

// The class object of a context class: its class operations (capabilities, resource
// hooks shared by every context of the class) and its constructors. One instance per class.
class TContext3DClass {
 public:
  virtual ~TContext3DClass() = default;
  virtual std::string ClassName() const = 0;

  virtual TContext3D* CreateFromWindow(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                       bool ADepthStencil) const = 0;
  virtual TContext3D* CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) const = 0;

  // Whether contexts of this class can render at all on this machine.
  virtual bool Valid() const = 0;
  virtual TContextStyles Style() const { return {}; }
  virtual TPixelFormat PixelFormat() const { return TPixelFormat::BGRA; }
  virtual int MaxTextureSize() const { return 2048; }
  virtual int MaxLightCount() const { return 8; }
  virtual int TextureUnitCount() const { return 8; }
  virtual TIndexBufferSupport GetIndexBufferSupport() const { return TIndexBufferSupport::Int32; }

  // GPU resources shared by every context of the class.
  virtual void DoInitializeTexture(TTexture* ATexture) const { (void)ATexture; }
  virtual void DoFinalizeTexture(TTexture* ATexture) const { (void)ATexture; }
  // ABits: rows of the texture's pixel format, APitch bytes apart.
  virtual void DoUpdateTexture(TTexture* ATexture, const void* ABits, int APitch) const {
    (void)ATexture, (void)ABits, (void)APitch;
  }
  virtual void DoInitializeShader(TContextShader* AShader) const { (void)AShader; }
  virtual void DoFinalizeShader(TContextShader* AShader) const { (void)AShader; }
  // A texture made from a bitmap (nil for nil); the caller owns it.
  virtual TTexture* DoBitmapToTexture(TBitmap* ABitmap) const;
};

// Builds a context of the class T through the two-phase construction.
template <class T, class TBase = TContext3DClass>
class TContext3DClassOf : public TBase {
 public:
  TContext3D* CreateFromWindow(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                               bool ADepthStencil) const override {
    return New<T>(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
  }
  TContext3D* CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) const override {
    return New<T>(ATexture, AMultisample, ADepthStencil);
  }
};

class TContext3D : public TObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // The class object of this context's class.
  virtual const TContext3DClass& ContextClass() const = 0;

  // Constructor bodies: from a window (the handle is kept, nothing is drawn into it) and
  // from a texture that becomes the render target. Both call InitContext.
  virtual void Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample, bool ADepthStencil);
  virtual void Construct(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil);
  // Frees the buffers (DoFreeBuffer) while the context is still whole.
  void BeforeDestruction() override;
  ~TContext3D() override;

  // Size and target.
  void* Parent() const { return FParent; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  float Scale() const { return FScale; }
  TTexture* Texture() const { return FTexture; }
  TMultisample Multisample() const { return FMultisample; }
  bool DepthStencil() const { return FDepthStencil; }
  // New size in logical pixels; buffers follow through DoResize.
  void SetSize(int AWidth, int AHeight);
  void SetScale(float AScale);
  void CreateBuffer();
  void FreeBuffer();

  // Scene bracket: nests per context; only the outermost calls the hooks. The process-wide
  // count of begun scenes decides whether a nested scene of another context saves and
  // restores the states of the running one.
  bool BeginScene();
  void EndScene();
  int BeginSceneCount() const { return FBeginSceneCount; }
  static int GlobalBeginSceneCount();

  void Clear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil);
  void Clear(TAlphaColor AColor) { Clear({TClearTarget::Color, TClearTarget::Depth}, AColor, 1.0f, 0); }

  // States: SetContextState records the state (a state displaces its counterparts) and
  // passes it to DoSetContextState.
  void SetContextState(TContextState AState);
  bool CurrentStateIs(TContextState AState) const { return FCurrentStates.Contains(AState); }
  TContextStates CurrentStates() const { return FCurrentStates; }
  // Saves the current states, matrices and opacity; PopContextStates restores and reapplies them.
  void PushContextStates();
  void PopContextStates();
  void SetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass);
  void SetStencilFunc(TStencilFunc AFunc, uint32_t ARef, uint32_t AMask);
  void SetScissorRect(const TRectF& AScissorRect);
  // States, camera and lights of another context.
  void CopyStatesFrom(const TContext3D& AContext);

  // Matrices. The current matrix places the object being drawn in the world; the camera
  // matrix is the view matrix (world to camera); MVP = model x camera x projection in a 3D
  // scene, model x screen matrix in a 2D scene.
  void SetMatrix(const TMatrix3D& AMatrix);
  const TMatrix3D& CurrentMatrix() const { return FCurrentMatrix; }
  void SetCameraMatrix(const TMatrix3D& AMatrix);
  const TMatrix3D& CurrentCameraMatrix() const { return FCurrentCameraMatrix; }
  const TMatrix3D& CurrentCameraInvMatrix() const { return FCurrentCameraInvMatrix; }
  // Vertical field of view in degrees.
  void SetCameraAngleOfView(float AAngle);
  float CurrentAngleOfView() const { return FCurrentAngleOfView; }
  const TMatrix3D& CurrentProjectionMatrix() { return GetCurrentProjectionMatrix(); }
  const TMatrix3D& CurrentProjectionInvMatrix() {
    GetCurrentProjectionMatrix();
    return FCurrentProjectionInvMatrix;
  }
  const TMatrix3D& CurrentScreenMatrix() { return GetCurrentScreenMatrix(); }
  TMatrix3D CurrentModelViewProjectionMatrix();
  // A matrix that maps the picture onto part of the target (identity: the whole target).
  void SetRenderToMatrix(const TMatrix3D& AMatrix);
  const TMatrix3D& RenderToMatrix() const { return FRenderToMatrix; }
  void SetCenterOffset(const TPointF& AOffset);
  const TPointF& CenterOffset() const { return FCenterOffset; }
  float CurrentOpacity() const { return FCurrentOpacity; }
  void SetCurrentOpacity(float AValue) { FCurrentOpacity = AValue; }

  // Lights of the scene being drawn.
  std::vector<TLightDescription>& Lights() { return FLights; }
  const std::vector<TLightDescription>& Lights() const { return FLights; }

  // Shaders and their variables (an unknown variable name does nothing).
  void SetShaders(TContextShader* AVertexShader, TContextShader* APixelShader);
  void SetShaderVariable(const std::string& AName, const std::vector<TVector3D>& AData);
  void SetShaderVariable(const std::string& AName, TTexture* ATexture);
  void SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix);
  void SetShaderVariable(const std::string& AName, TAlphaColor AColor);

  // Drawing. DrawPrimitives holds the material throughout (see TMaterial::Orphaned),
  // applies it (its shaders and the matrix variables), draws through DoDrawPrimitives
  // unless the material was orphaned meanwhile, and resets it.
  void DrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                      const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount, int AIndexSize,
                      int AIndexCount, TMaterial* AMaterial, float AOpacity);
  void DrawTriangles(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                     float AOpacity);
  void DrawLines(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                 float AOpacity);
  void DrawPoints(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                  float AOpacity);
  // A box around ACenter: its twelve edges as lines, or its six faces, in one colour.
  void DrawCube(const TPoint3D& ACenter, const TPoint3D& ASize, float AOpacity, TAlphaColor AColor);
  void FillCube(const TPoint3D& ACenter, const TPoint3D& ASize, float AOpacity, TAlphaColor AColor);
  void DrawLine(const TPoint3D& AStart, const TPoint3D& AEnd, float AOpacity, TAlphaColor AColor);

  // The ray under the pixel (AX, AY) of the context (logical pixels, origin top left):
  // start on the near plane and unit direction, both with W = 1 and W = 0.
  void Pick(float AX, float AY, TProjection AProj, TVector3D& ARayPos, TVector3D& ARayDir);
  // Where a world point shows on the context, in logical pixels; Z is the depth -1..1.
  TPoint3D WorldToScreen(TProjection AProj, const TPoint3D& AScreenPoint);

  // Copies the pixels of ARect (bitmap pixels; the whole target when empty) into ABitmap,
  // which is resized to the context's pixel size when it differs.
  void CopyToBitmap(TBitmap* ABitmap, const TRectF& ARect = {});

  // Class operations through the class object.
  bool Valid() const { return ContextClass().Valid(); }
  TContextStyles Style() const { return ContextClass().Style(); }

 protected:
  TContext3D() = default;

  // Initialisation common to both constructors.
  virtual void InitContext();

  // Hooks of the concrete context.
  virtual void DoCreateBuffer() = 0;
  virtual void DoFreeBuffer() {}
  virtual void DoResize() {}
  virtual bool DoBeginScene();
  virtual void DoEndScene() {}
  virtual void DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) = 0;
  virtual void DoSetContextState(TContextState AState) = 0;
  virtual void DoSetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) = 0;
  virtual void DoSetStencilFunc(TStencilFunc AFunc, uint32_t ARef, uint32_t AMask) = 0;
  virtual void DoSetScissorRect(const TRectF& AScissorRect) = 0;
  virtual void DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) {
    (void)AVertexShader, (void)APixelShader;
  }
  virtual void DoSetShaderVariable(const std::string& AName, const std::vector<TVector3D>& AData) = 0;
  virtual void DoSetShaderVariable(const std::string& AName, TTexture* ATexture) = 0;
  // By default the matrix is passed as its four rows through the vector hook.
  virtual void DoSetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix);
  // The platform's drawing: splits the lists into batches the index support can address
  // and hands each to DoDrawPrimitivesBatch.
  virtual void DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                int AIndexSize, int AIndexCount);
  virtual void DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                     const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                     int AIndexSize, int AIndexCount) = 0;
  // Copies into ABitmap (already of the context's pixel size) through DoCopyToBits.
  virtual void DoCopyToBitmap(TBitmap* ABitmap, const TRectF& ARect);
  // ABits: BGRA rows, APitch bytes apart, top row first; ARect in target pixels.
  virtual void DoCopyToBits(void* ABits, int APitch, const TRectF& ARect) = 0;

  // Projection (3D scene) and screen (2D scene) matrices, recalculated when flagged.
  virtual const TMatrix3D& GetCurrentProjectionMatrix();
  virtual const TMatrix3D& GetCurrentScreenMatrix();
  // Material set-up around a draw: Apply, then the matrix variables the material names
  // (nothing for an orphaned material, see TMaterial::Orphaned). The material is held
  // meanwhile; one orphaned by the apply and held by no one else is freed on return.
  void SetMaterialVariables(TMaterial* AMaterial);
  // Near and far planes of the perspective projection.
  virtual float ProjectionNearPlane() const { return 1.0f; }
  virtual float ProjectionFarPlane() const { return 1000.0f; }
  // The outermost scene begin and end around the hooks: states of a running scene of
  // another context are saved and restored, and the process-wide count stays balanced
  // also when a hook raises.
  bool BeginOutermostScene();
  void EndOutermostScene();

  // Size of the target in pixels: the texture's size, else width and height times scale.
  int PixelWidth() const;
  int PixelHeight() const;

  void* FParent = nullptr;
  TTexture* FTexture = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  float FScale = 1;
  TMultisample FMultisample = TMultisample::None;
  bool FDepthStencil = false;
  int FBeginSceneCount = 0;

  TContextStates FCurrentStates;
  TMatrix3D FCurrentMatrix = TMatrix3D::Identity;
  TMatrix3D FCurrentCameraMatrix = TMatrix3D::Identity;
  TMatrix3D FCurrentCameraInvMatrix = TMatrix3D::Identity;
  float FCurrentAngleOfView = 45;
  float FCurrentOpacity = 1;
  TMatrix3D FCurrentProjectionMatrix = TMatrix3D::Identity;
  TMatrix3D FCurrentProjectionInvMatrix = TMatrix3D::Identity;
  bool FRecalcProjectionMatrix = true;
  TMatrix3D FCurrentScreenMatrix = TMatrix3D::Identity;
  TMatrix3D FCurrentScreenInvMatrix = TMatrix3D::Identity;
  bool FRecalcScreenMatrix = true;
  TMatrix3D FRenderToMatrix = TMatrix3D::Identity;
  TPointF FCenterOffset;
  std::vector<TLightDescription> FLights;

 private:
  struct TSavedStates {
    TContextStates States;
    TMatrix3D Matrix;
    TMatrix3D CameraMatrix;
    float AngleOfView;
    float Opacity;
  };
  void ProjectionChanged();
  void BalanceOutermostScene();
  bool FStatesPushed = false;
  bool FSceneCounted = false;
  void DrawBatchesFor16BitIndices(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                  const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                  int AIndexSize, int AIndexCount);
  std::vector<TSavedStates> FStateStack;
};

// Registered context classes and the live contexts.
class TContextManager {
 public:
  // The first class registered, or one registered with ADefault, becomes the default.
  static void RegisterContext(const TContext3DClass* AClass, bool ADefault);
  static void UnregisterContext(const TContext3DClass* AClass);
  static void UnregisterContextClasses();
  // Raises EContext3DException when no class is registered.
  static const TContext3DClass& DefaultContextClass();
  static bool HasDefaultContextClass();

  static TContext3D* CreateFromWindow(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                      bool ADepthStencil);
  static TContext3D* CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil);

  static int ContextCount();
  static TContext3D* Contexts(int AIndex);

  // GPU resources through the default class.
  static void InitializeTexture(TTexture* ATexture);
  static void FinalizeTexture(TTexture* ATexture);
  static void UpdateTexture(TTexture* ATexture, const void* ABits, int APitch);
  static void InitializeShader(TContextShader* AShader);
  static void FinalizeShader(TContextShader* AShader);

 private:
  friend class TContext3D;
  static void AddContext(TContext3D* AContext);
  static void RemoveContext(TContext3D* AContext);
};

}  // namespace vantrel
