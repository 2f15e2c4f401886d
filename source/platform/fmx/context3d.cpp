/*
 * Base behaviour of a 3D drawing context: it keeps the current render states, matrices and
 * opacity, nests scenes, prepares materials and splits draws, and calls Do* methods for the
 * backend work. BeginScene and EndScene must be paired, and only the outermost pair reaches
 * DoBeginScene and DoEndScene. A count of open scenes shared by all contexts decides whether a
 * context's states are pushed when its scene begins and popped when it ends. Projection and screen
 * matrices are cached and rebuilt only after the size, scale, render-to matrix, centre offset or
 * angle of view changes. TContextManager keeps one registry of context classes, the default class
 * and every constructed context.
 */
#include "platform/fmx/context3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

namespace {

// Number of contexts currently inside an outermost scene that DoBeginScene counted; a nonzero
// value when another context begins its scene makes that context push its states first.
int GGlobalBeginSceneCount = 0;

// The states that displace each other: switching one on drops the others of its group.
constexpr TContextStates StateGroupOf(TContextState AState) {
  switch (AState) {
    case cs2DScene:
    case cs3DScene:
      return {cs2DScene, cs3DScene};
    case csZTestOn:
    case csZTestOff:
      return {csZTestOn, csZTestOff};
    case csZWriteOn:
    case csZWriteOff:
      return {csZWriteOn, csZWriteOff};
    case csAlphaBlendOn:
    case csAlphaBlendOff:
      return {csAlphaBlendOn, csAlphaBlendOff};
    case csStencilOn:
    case csStencilOff:
      return {csStencilOn, csStencilOff};
    case csColorWriteOn:
    case csColorWriteOff:
      return {csColorWriteOn, csColorWriteOff};
    case csScissorOn:
    case csScissorOff:
      return {csScissorOn, csScissorOff};
    case csFrontFace:
    case csBackFace:
    case csAllFace:
      return {csFrontFace, csBackFace, csAllFace};
  }
  return {};
}

// A render-to matrix counts as set when it moves (m41) or scales (m11) the picture.
bool IsIdentity(const TMatrix3D& M) { return M.m41 == 0 && M.m11 == 1; }

// Classes holds each registered class once, in registration order; Default is the class the Create
// and texture/shader calls use; Contexts lists every constructed context not yet removed.
struct TContextRegistry {
  std::vector<const TContext3DClass*> Classes;
  const TContext3DClass* Default = nullptr;
  std::vector<TContext3D*> Contexts;
};

TContextRegistry& Registry() {
  // A function-local static is built on first use, so a class registering itself from another
  // file's static initialiser finds the registry ready.
  static TContextRegistry LRegistry;
  return LRegistry;
}

// Number of indices per primitive; zero marks kinds that DoDrawPrimitives passes through whole
// instead of re-cutting into 16-bit batches.
int PrimitiveSize(TPrimitivesKind AKind) {
  switch (AKind) {
    case TPrimitivesKind::Points:
      return 1;
    case TPrimitivesKind::Lines:
      return 2;
    case TPrimitivesKind::Triangles:
      return 3;
  }
  return 0;  // strips and other kinds of the engine cannot be split
}

uint32_t IndexAt(const void* AIndices, int AIndexSize, int AIndex) {
  // Any index size other than 2 is read as 32-bit.
  if (AIndexSize == 2) return static_cast<const uint16_t*>(AIndices)[AIndex];
  return static_cast<const uint32_t*>(AIndices)[AIndex];
}

}  // namespace

TClass TContext3D::ClassInfo() {
  // Built once on the first call and returned by value afterwards, with TObject's class info as
  // parent.
  static const TClass LInfo = TClassBuilder<TContext3D>("TContext3D", "FMX.Types3D", TObject::ClassInfo()).Build();
  return LInfo;
}

TTexture* TContext3DClass::DoBitmapToTexture(TBitmap* ABitmap) const {
  // A null bitmap gives nullptr; otherwise the caller receives a new texture loaded from the
  // bitmap.
  if (!ABitmap) return nullptr;
  TTexture* LTexture = New<TTexture>();
  try {
    LTexture->LoadFromBitmap(*ABitmap);
  } catch (...) {
    // Freeing before rethrowing means a failed load never hands back a half-loaded texture.
    LTexture->Free();
    throw;
  }
  return LTexture;
}

// ---- construction -------------------------------------------------------------------

void TContext3D::Construct(void* AParent, int AWidth, int AHeight, TMultisample AMultisample, bool ADepthStencil) {
  TObject::Construct();
  FParent = AParent;
  // Negative sizes are clamped to zero; the cached matrices later treat zero as 1 to avoid
  // dividing by zero.
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  FMultisample = AMultisample;
  FDepthStencil = ADepthStencil;
  InitContext();
  // The context is added to the manager's list only after its fields are set, so code walking
  // TContextManager::Contexts sees it initialised.
  TContextManager::AddContext(this);
}

void TContext3D::Construct(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  TObject::Construct();
  FTexture = ATexture;
  if (ATexture) {
    // The size comes from the texture; with a null texture the width and height keep their initial
    // values.
    FWidth = ATexture->Width();
    FHeight = ATexture->Height();
  }
  FMultisample = AMultisample;
  FDepthStencil = ADepthStencil;
  InitContext();
  TContextManager::AddContext(this);
}

void TContext3D::InitContext() {
  // All render states are cleared and the matrices reset; both recalculation flags are set so the
  // first projection or screen matrix request builds it.
  FCurrentStates = {};
  FCurrentMatrix = TMatrix3D::Identity;
  FCurrentCameraMatrix = TMatrix3D::Identity;
  FCurrentCameraInvMatrix = TMatrix3D::Identity;
  FCurrentOpacity = 1;
  FRecalcProjectionMatrix = true;
  FRecalcScreenMatrix = true;
}

void TContext3D::BeforeDestruction() {
  // Removal happens here and again in the destructor; RemoveContext erases every occurrence, so
  // the second call finds nothing and does nothing.
  TContextManager::RemoveContext(this);
  FreeBuffer();
  TObject::BeforeDestruction();
}

TContext3D::~TContext3D() { TContextManager::RemoveContext(this); }

// ---- size -----------------------------------------------------------------------------

void TContext3D::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  // An unchanged size returns before the caches are marked dirty or DoResize runs.
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  // The caches are marked dirty before DoResize, so a hook that reads the projection or screen
  // matrix gets ones built for the new size.
  ProjectionChanged();
  DoResize();
}

void TContext3D::SetScale(float AScale) {
  // The negated test rejects zero, negative values and NaN, which would all fail AScale > 0.
  if (!(AScale > 0) || AScale == FScale) return;
  FScale = AScale;
  ProjectionChanged();
  DoResize();
}

void TContext3D::CreateBuffer() { DoCreateBuffer(); }
void TContext3D::FreeBuffer() { DoFreeBuffer(); }

int TContext3D::PixelWidth() const {
  // A texture target reports the texture's own pixels; otherwise logical size times scale, rounded
  // half to even: 101 × 1.5 = 151.5 gives 152.
  return FTexture ? FTexture->Width() : static_cast<int>(std::nearbyint(FWidth * FScale));
}
int TContext3D::PixelHeight() const {
  return FTexture ? FTexture->Height() : static_cast<int>(std::nearbyint(FHeight * FScale));
}

// ---- scene ----------------------------------------------------------------------------

int TContext3D::GlobalBeginSceneCount() { return GGlobalBeginSceneCount; }

// Undoes what the outermost begin counted and saved (after a refused or failed begin, and
// at the end of the scene, whatever the hooks did).
void TContext3D::BalanceOutermostScene() {
  // Each flag is cleared before its undo runs, so a second call does nothing and never decrements
  // the global count twice.
  if (FSceneCounted) {
    FSceneCounted = false;
    --GGlobalBeginSceneCount;
  }
  if (FStatesPushed) {
    FStatesPushed = false;
    PopContextStates();
  }
}

bool TContext3D::BeginOutermostScene() {
  // Only a scene begun while another context is inside one saves this context's states; they are
  // restored when this outermost scene ends.
  FStatesPushed = GGlobalBeginSceneCount > 0;
  if (FStatesPushed) PushContextStates();
  bool LResult = false;
  try {
    // A hook that throws or returns false leaves neither the push nor the global count behind, and
    // the caller sees the scene as not begun.
    LResult = DoBeginScene();
  } catch (...) {
    BalanceOutermostScene();
    throw;
  }
  if (!LResult) BalanceOutermostScene();
  return LResult;
}

void TContext3D::EndOutermostScene() {
  try {
    // The balance runs whether DoEndScene returns or throws, so the global count and state stack
    // stay in step either way.
    DoEndScene();
  } catch (...) {
    BalanceOutermostScene();
    throw;
  }
  BalanceOutermostScene();
}

bool TContext3D::DoBeginScene() {
  // The flag makes the increment happen once per outermost scene, even if DoBeginScene is called
  // again before the scene ends.
  if (!FSceneCounted) {
    FSceneCounted = true;
    ++GGlobalBeginSceneCount;
  }
  return true;
}

bool TContext3D::BeginScene() {
  // Example: Begin, Begin, End, End calls DoBeginScene once on the first Begin and DoEndScene once
  // on the last End. If the outermost begin fails, the count stays 0 and a later BeginScene
  // retries it.
  if (FBeginSceneCount == 0 && !BeginOutermostScene()) return false;
  ++FBeginSceneCount;
  return true;
}

void TContext3D::EndScene() {
  // An EndScene without a matching BeginScene is ignored.
  if (FBeginSceneCount <= 0) return;
  if (FBeginSceneCount == 1) {
    // The count drops to zero before the hook runs, so if DoEndScene throws the context is still
    // out of its scene.
    FBeginSceneCount = 0;
    EndOutermostScene();
    return;
  }
  --FBeginSceneCount;
}

void TContext3D::Clear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) {
  DoClear(ATarget, AColor, ADepth, AStencil);
}

// ---- states ---------------------------------------------------------------------------

void TContext3D::SetContextState(TContextState AState) {
  // The group is removed before the new state is added, so at most one member of each group stays
  // set after the call.
  FCurrentStates = (FCurrentStates - StateGroupOf(AState)).Include(AState);
  DoSetContextState(AState);
}

void TContext3D::PushContextStates() {
  // Saves the state set, model matrix, camera matrix, angle of view and opacity; lights, the
  // render-to matrix and the centre offset are not saved.
  FStateStack.push_back({FCurrentStates, FCurrentMatrix, FCurrentCameraMatrix, FCurrentAngleOfView, FCurrentOpacity});
}

void TContext3D::PopContextStates() {
  // Popping an empty stack does nothing.
  if (FStateStack.empty()) return;
  const TSavedStates LSaved = FStateStack.back();
  FStateStack.pop_back();
  FCurrentStates = {};
  // Each saved state is replayed through SetContextState in enum order so the backend receives it;
  // the assignment after the loop then restores the saved set exactly, whatever the group removals
  // did during the replay.
  for (int I = 0; I < ContextStateCount; ++I) {
    const auto LState = static_cast<TContextState>(I);
    if (LSaved.States.Contains(LState)) SetContextState(LState);
  }
  FCurrentStates = LSaved.States;
  SetMatrix(LSaved.Matrix);
  // SetCameraMatrix also recomputes the inverse, and SetCameraAngleOfView marks the projection
  // dirty only if the angle differs.
  SetCameraMatrix(LSaved.CameraMatrix);
  SetCameraAngleOfView(LSaved.AngleOfView);
  FCurrentOpacity = LSaved.Opacity;
}

void TContext3D::SetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) {
  DoSetStencilOp(AFail, AZFail, AZPass);
}

void TContext3D::SetStencilFunc(TStencilFunc AFunc, uint32_t ARef, uint32_t AMask) {
  DoSetStencilFunc(AFunc, ARef, AMask);
}

void TContext3D::SetScissorRect(const TRectF& AScissorRect) { DoSetScissorRect(AScissorRect); }

void TContext3D::CopyStatesFrom(const TContext3D& AContext) {
  // Same replay as PopContextStates, taken from another context; lights are also copied, while its
  // size, render-to matrix and centre offset are not.
  for (int I = 0; I < ContextStateCount; ++I) {
    const auto LState = static_cast<TContextState>(I);
    if (AContext.FCurrentStates.Contains(LState)) SetContextState(LState);
  }
  FCurrentStates = AContext.FCurrentStates;
  SetMatrix(AContext.FCurrentMatrix);
  SetCameraMatrix(AContext.FCurrentCameraMatrix);
  SetCameraAngleOfView(AContext.FCurrentAngleOfView);
  FCurrentOpacity = AContext.FCurrentOpacity;
  FLights = AContext.FLights;
}

// ---- matrices -------------------------------------------------------------------------

void TContext3D::ProjectionChanged() {
  // Both caches depend on size, scale, render-to matrix and centre offset, so each such change
  // marks both.
  FRecalcProjectionMatrix = true;
  FRecalcScreenMatrix = true;
}

// The model matrix is not cached; it is combined fresh in CurrentModelViewProjectionMatrix.
void TContext3D::SetMatrix(const TMatrix3D& AMatrix) { FCurrentMatrix = AMatrix; }

void TContext3D::SetCameraMatrix(const TMatrix3D& AMatrix) {
  FCurrentCameraMatrix = AMatrix;
  // The inverse is computed on every set, so each reader gets it without recomputing.
  FCurrentCameraInvMatrix = AMatrix.Inverse();
}

void TContext3D::SetCameraAngleOfView(float AAngle) {
  // An unchanged angle keeps the cache; the screen matrix does not depend on the angle, so only
  // the projection is marked.
  if (AAngle == FCurrentAngleOfView) return;
  FCurrentAngleOfView = AAngle;
  FRecalcProjectionMatrix = true;
}

void TContext3D::SetRenderToMatrix(const TMatrix3D& AMatrix) {
  FRenderToMatrix = AMatrix;
  ProjectionChanged();
}

void TContext3D::SetCenterOffset(const TPointF& AOffset) {
  FCenterOffset = AOffset;
  ProjectionChanged();
}

const TMatrix3D& TContext3D::GetCurrentProjectionMatrix() {
  if (FRecalcProjectionMatrix) {
    // A height within 1e-4 of zero gives aspect 1 instead of dividing by it; 800 by 600 gives
    // 1.333.
    const float LAspect = std::fabs(float(FHeight)) <= 1e-4f ? 1.0f : float(FWidth) / float(FHeight);
    // The angle is stored in degrees and converted here: 45 degrees becomes about 0.785 radians.
    TMatrix3D P = TMatrix3D::CreatePerspectiveFovRH(FCurrentAngleOfView * std::numbers::pi_v<float> / 180.0f,
                                                    LAspect, ProjectionNearPlane(), ProjectionFarPlane());
    // Matrices are combined with the left one applied first, so the render-to matrix acts after
    // the perspective and the centre-offset translation comes last.
    if (!IsIdentity(FRenderToMatrix)) P = P * FRenderToMatrix;
    TMatrix3D T = TMatrix3D::Identity;
    T.m41 = FCenterOffset.X;
    T.m42 = FCenterOffset.Y;
    P = P * T;
    FCurrentProjectionMatrix = P;
    FCurrentProjectionInvMatrix = P.Inverse();
    FRecalcProjectionMatrix = false;
  }
  return FCurrentProjectionMatrix;
}

const TMatrix3D& TContext3D::GetCurrentScreenMatrix() {
  if (FRecalcScreenMatrix) {
    // Pixels (origin top left, Y down) to clip space; depth -1000..1000 to 1..-1.
    const float W = FWidth > 0 ? float(FWidth) : 1.0f;
    const float H = FHeight > 0 ? float(FHeight) : 1.0f;
    TMatrix3D S = TMatrix3D::Identity;
    // Example for 800 by 600: pixel x 0 maps to -1 and x 800 to 1; y 0 maps to 1 and y 600 to -1.
    S.m11 = 2.0f / W;
    S.m22 = -2.0f / H;
    S.m33 = -1.0f / 1000.0f;
    S.m41 = -1;
    S.m42 = 1;
    // The inverse is cached alongside so Pick and other inverse users need not recompute it.
    if (!IsIdentity(FRenderToMatrix)) S = S * FRenderToMatrix;
    FCurrentScreenMatrix = S;
    FCurrentScreenInvMatrix = S.Inverse();
    FRecalcScreenMatrix = false;
  }
  return FCurrentScreenMatrix;
}

TMatrix3D TContext3D::CurrentModelViewProjectionMatrix() {
  // A 2D scene replaces camera and projection with the pixel screen matrix; in both cases the
  // model matrix is applied first.
  if (FCurrentStates.Contains(cs2DScene)) return FCurrentMatrix * GetCurrentScreenMatrix();
  return FCurrentMatrix * FCurrentCameraMatrix * GetCurrentProjectionMatrix();
}

// ---- shaders --------------------------------------------------------------------------

void TContext3D::SetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) {
  DoSetShaders(AVertexShader, APixelShader);
}

void TContext3D::SetShaderVariable(const std::string& AName, const std::vector<TVector3D>& AData) {
  DoSetShaderVariable(AName, AData);
}

void TContext3D::SetShaderVariable(const std::string& AName, TTexture* ATexture) {
  DoSetShaderVariable(AName, ATexture);
}

void TContext3D::SetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix) {
  DoSetShaderVariable(AName, AMatrix);
}

void TContext3D::SetShaderVariable(const std::string& AName, TAlphaColor AColor) {
  // The colour goes to the shader as one RGBA vector in 0..1: Red becomes (1, 0, 0, 1).
  const TAlphaColorF C = TAlphaColorF::Create(AColor);
  DoSetShaderVariable(AName, std::vector<TVector3D>{TVector3D(C.R, C.G, C.B, C.A)});
}

void TContext3D::DoSetShaderVariable(const std::string& AName, const TMatrix3D& AMatrix) {
  // The matrix is transposed and sent as the transpose's four rows, each one vector, through the
  // vector overload.
  const TMatrix3D T = AMatrix.Transpose();
  DoSetShaderVariable(AName, std::vector<TVector3D>{T.M[0], T.M[1], T.M[2], T.M[3]});
}

void TContext3D::SetMaterialVariables(TMaterial* AMaterial) {
  // An orphaned material is not applied (any more).
  if (!AMaterial || AMaterial->Orphaned()) return;
  const TMaterialHold LHold(AMaterial);
  AMaterial->Apply(this);
  // Apply can orphan the material, so it is checked again before the matrix variables are filled.
  if (AMaterial->Orphaned()) return;
  // Each matrix variable is set only when the material names it; an empty name skips that matrix.
  const std::string LMVP = AMaterial->GetMaterialProperty(TMaterialProperty::ModelViewProjection);
  if (!LMVP.empty()) SetShaderVariable(LMVP, CurrentModelViewProjectionMatrix());
  const std::string LMV = AMaterial->GetMaterialProperty(TMaterialProperty::ModelView);
  if (!LMV.empty()) SetShaderVariable(LMV, FCurrentMatrix);
  const std::string LMVIT = AMaterial->GetMaterialProperty(TMaterialProperty::ModelViewInverseTranspose);
  if (!LMVIT.empty()) SetShaderVariable(LMVIT, FCurrentMatrix.Inverse().Transpose());
}

// ---- drawing --------------------------------------------------------------------------

void TContext3D::DrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                int AIndexSize, int AIndexCount, TMaterial* AMaterial, float AOpacity) {
  // Empty counts or null buffers return before anything changes, including the stored opacity.
  if (AVertexCount <= 0 || AIndexCount <= 0 || !AVertices || !AIndices) return;
  // The opacity is stored before the material is applied.
  FCurrentOpacity = AOpacity;
  const TMaterialHold LHold(AMaterial);
  SetMaterialVariables(AMaterial);
  try {
    // A material whose source went while it was applied draws nothing.
    if (!AMaterial || !AMaterial->Orphaned())
      DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize, AIndexCount);
  } catch (...) {
    // Reset runs on both the throwing and the normal path, leaving the material as Apply found it.
    if (AMaterial) AMaterial->Reset(this);
    throw;
  }
  if (AMaterial) AMaterial->Reset(this);
}

void TContext3D::DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                  const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                  int AIndexSize, int AIndexCount) {
  // Splitting is needed only when the class supports 16-bit indices alone and the list is too long
  // or uses wider indices. Example: 70000 vertices with triangles splits; a strip, with primitive
  // size 0, goes through whole.
  const bool LNeedsSplit = ContextClass().GetIndexBufferSupport() == TIndexBufferSupport::Int16 &&
                           (AVertexCount > 65535 || AIndexCount > 65535 || AIndexSize != 2) &&
                           PrimitiveSize(AKind) > 0;
  if (!LNeedsSplit) {
    DoDrawPrimitivesBatch(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                          AIndexCount);
    return;
  }
  DrawBatchesFor16BitIndices(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                             AIndexCount);
}

// Splits the lists into batches of at most 65535 vertices and indices, each with its own
// copy of the vertices it uses and 16-bit indices into that copy. Whole primitives only.
void TContext3D::DrawBatchesFor16BitIndices(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                            const TVertexDeclaration& ADeclaration, int AVertexSize,
                                            int AVertexCount, int AIndexSize, int AIndexCount) {
  // 65535 keeps every local index and the vertex count within uint16_t.
  constexpr size_t LLimit = 65535;
  const int LPer = PrimitiveSize(AKind);
  const auto* LSource = static_cast<const uint8_t*>(AVertices);
  std::vector<uint8_t> LVertices;
  std::vector<uint16_t> LIndices;
  std::unordered_map<uint32_t, uint16_t> LRemap;
  // Draws the batch built so far against its copied vertices, with the remap size as the vertex
  // count, then starts an empty batch.
  auto Flush = [&] {
    if (LIndices.empty()) return;
    DoDrawPrimitivesBatch(AKind, LVertices.data(), LIndices.data(), ADeclaration, AVertexSize,
                          static_cast<int>(LRemap.size()), 2, static_cast<int>(LIndices.size()));
    LVertices.clear();
    LIndices.clear();
    LRemap.clear();
  };
  // Only whole primitives are taken: with triangles, 7 indices draw two triangles and the last
  // index is dropped.
  for (int I = 0; I + LPer <= AIndexCount; I += LPer) {
    // The check assumes every vertex of the next primitive is new, so a primitive is never split
    // across two batches.
    if (LRemap.size() + LPer > LLimit || LIndices.size() + LPer > LLimit) Flush();
    for (int K = 0; K < LPer; ++K) {
      const uint32_t LIndex = IndexAt(AIndices, AIndexSize, I + K);
      // An out-of-range index throws; batches already flushed before it have been drawn.
      if (LIndex >= static_cast<uint32_t>(AVertexCount))
        throw EContext3DException(
            Format("Index %d of a primitive list is out of range (%d vertices)", int(LIndex), AVertexCount));
      // A new source index gets the next local number, the current map size, and its vertex bytes
      // are appended in the same order. Example: indices 5, 9, 5 become 0, 1, 0 with two vertices
      // copied.
      auto [LIt, LNew] = LRemap.try_emplace(LIndex, static_cast<uint16_t>(LRemap.size()));
      if (LNew) {
        const uint8_t* LVertex = LSource + static_cast<size_t>(LIndex) * AVertexSize;
        LVertices.insert(LVertices.end(), LVertex, LVertex + AVertexSize);
      }
      LIndices.push_back(LIt->second);
    }
  }
  // The last partial batch is drawn here; an empty one is skipped inside Flush.
  Flush();
}

void TContext3D::DrawTriangles(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                               float AOpacity) {
  // Buffer lengths and element sizes come from the buffers themselves; the same holds for
  // DrawLines and DrawPoints.
  DrawPrimitives(TPrimitivesKind::Triangles, AVertices.Buffer(), AIndices.Buffer(), AVertices.GetVertexDeclarations(),
                 AVertices.VertexSize(), AVertices.Length(), AIndices.IndexSize(), AIndices.Length(), AMaterial,
                 AOpacity);
}

void TContext3D::DrawLines(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                           float AOpacity) {
  DrawPrimitives(TPrimitivesKind::Lines, AVertices.Buffer(), AIndices.Buffer(), AVertices.GetVertexDeclarations(),
                 AVertices.VertexSize(), AVertices.Length(), AIndices.IndexSize(), AIndices.Length(), AMaterial,
                 AOpacity);
}

void TContext3D::DrawPoints(const TVertexBuffer& AVertices, const TIndexBuffer& AIndices, TMaterial* AMaterial,
                            float AOpacity) {
  DrawPrimitives(TPrimitivesKind::Points, AVertices.Buffer(), AIndices.Buffer(), AVertices.GetVertexDeclarations(),
                 AVertices.VertexSize(), AVertices.Length(), AIndices.IndexSize(), AIndices.Length(), AMaterial,
                 AOpacity);
}

namespace {

// The corners of a box around ACenter: bit 0 of the index picks +X, bit 1 +Y, bit 2 +Z.
TVertexBuffer BoxCorners(const TPoint3D& ACenter, const TPoint3D& ASize) {
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 8);
  const TPoint3D LHalf = ASize * 0.5f;
  // Example: corner 5 has bits 0 and 2 set, so it is centre plus (+X, -Y, +Z) half-sizes.
  for (int I = 0; I < 8; ++I)
    LVertices.SetVertices(I, ACenter + TPoint3D(I & 1 ? LHalf.X : -LHalf.X, I & 2 ? LHalf.Y : -LHalf.Y,
                                                I & 4 ? LHalf.Z : -LHalf.Z));
  return LVertices;
}

TIndexBuffer IndexList(std::initializer_list<uint32_t> AIndices) {
  // Indices go into the buffer in list order.
  TIndexBuffer LIndices(static_cast<int>(AIndices.size()));
  int I = 0;
  for (uint32_t LIndex : AIndices) LIndices.SetIndices(I++, LIndex);
  return LIndices;
}

// A colour material shared by the helper draws.
TColorMaterial& HelperMaterial(TAlphaColor AColor) {
  // One material is made on first use and recoloured on every call, so the colour of the latest
  // call is the one in it.
  static TObjectPtr<TColorMaterial> LMaterial(New<TColorMaterial>());
  LMaterial->SetColor(AColor);
  return *LMaterial;
}

}  // namespace

void TContext3D::DrawCube(const TPoint3D& ACenter, const TPoint3D& ASize, float AOpacity, TAlphaColor AColor) {
  const TVertexBuffer LVertices = BoxCorners(ACenter, ASize);
  const TIndexBuffer LIndices =
      IndexList({0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7});
  DrawLines(LVertices, LIndices, &HelperMaterial(AColor), AOpacity);
}

void TContext3D::FillCube(const TPoint3D& ACenter, const TPoint3D& ASize, float AOpacity, TAlphaColor AColor) {
  const TVertexBuffer LVertices = BoxCorners(ACenter, ASize);
  // Two triangles per face, each face wound the same way seen from outside.
  const TIndexBuffer LIndices = IndexList({0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                           2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5});
  // 36 indices, two triangles for each of six faces; the first pair covers corners 0, 2, 3 and 1,
  // the -Z face.
  DrawTriangles(LVertices, LIndices, &HelperMaterial(AColor), AOpacity);
}

void TContext3D::DrawLine(const TPoint3D& AStart, const TPoint3D& AEnd, float AOpacity, TAlphaColor AColor) {
  TVertexBuffer LVertices(TVertexFormats{TVertexFormat::Vertex}, 2);
  LVertices.SetVertices(0, AStart);
  LVertices.SetVertices(1, AEnd);
  // Two vertices joined by one line, drawn with the shared helper material.
  DrawLines(LVertices, IndexList({0, 1}), &HelperMaterial(AColor), AOpacity);
}

// ---- picking --------------------------------------------------------------------------

void TContext3D::Pick(float AX, float AY, TProjection AProj, TVector3D& ARayPos, TVector3D& ARayDir) {
  // Camera projection uses camera and perspective; otherwise the pixel screen matrix, so both
  // kinds of scene can be picked.
  const TMatrix3D LViewProj = AProj == TProjection::Camera ? FCurrentCameraMatrix * GetCurrentProjectionMatrix()
                                                           : GetCurrentScreenMatrix();
  const TMatrix3D LInverse = LViewProj.Inverse();
  const float LW = FWidth > 0 ? float(FWidth) : 1.0f;
  const float LH = FHeight > 0 ? float(FHeight) : 1.0f;
  // Pixel to normalised coordinates: on an 800-wide context AX 400 gives 0; AY 0 gives 1 at the
  // top.
  const float LX = 2.0f * AX / LW - 1.0f;
  const float LY = 1.0f - 2.0f * AY / LH;
  const TPoint3D LNear(TVector3D(LX, LY, -1, 1) * LInverse);
  // The second point is taken at mid depth, not on the far plane: with a far plane ten
  // thousand times the near one, the far point's division loses the direction in rounding.
  const TPoint3D LFar(TVector3D(LX, LY, 0, 1) * LInverse);
  // The position has w 1 and the direction w 0, so transforming the ray moves the position but not
  // the direction.
  ARayPos = TVector3D(LNear, 1);
  ARayDir = TVector3D((LFar - LNear).Normalize(), 0);
}

TPoint3D TContext3D::WorldToScreen(TProjection AProj, const TPoint3D& AScreenPoint) {
  const TMatrix3D LViewProj = AProj == TProjection::Camera ? FCurrentCameraMatrix * GetCurrentProjectionMatrix()
                                                           : GetCurrentScreenMatrix();
  const TVector3D LClip = TVector3D(AScreenPoint, 1) * LViewProj;
  const TPoint3D LNdc(LClip);
  // Inverse of the Pick mapping, using logical size: normalised (0, 0) on 800 by 600 gives (400,
  // 300), with depth passed through.
  return {(LNdc.X + 1) * 0.5f * FWidth, (1 - LNdc.Y) * 0.5f * FHeight, LNdc.Z};
}

// ---- read-back ------------------------------------------------------------------------

void TContext3D::CopyToBitmap(TBitmap* ABitmap, const TRectF& ARect) {
  if (!ABitmap) return;
  const float LW = float(PixelWidth());
  const float LH = float(PixelHeight());
  TRectF LRect = ARect;
  // An empty or inverted rectangle means the whole surface.
  if (LRect.Right <= LRect.Left || LRect.Bottom <= LRect.Top) LRect = TRectF(0, 0, LW, LH);
  // Clamping to the pixel size: (-10, 0, 50, 20) on a 100 by 100 surface becomes (0, 0, 50, 20), a
  // 50 by 20 copy.
  LRect = TRectF(std::clamp(LRect.Left, 0.0f, LW), std::clamp(LRect.Top, 0.0f, LH), std::clamp(LRect.Right, 0.0f, LW),
                 std::clamp(LRect.Bottom, 0.0f, LH));
  const int LWidth = static_cast<int>(LRect.Right - LRect.Left);
  const int LHeight = static_cast<int>(LRect.Bottom - LRect.Top);
  if (LWidth <= 0 || LHeight <= 0) return;
  // The bitmap is resized only when its size differs, so a matching bitmap keeps its object and
  // contents until overwritten.
  if (ABitmap->Width() != LWidth || ABitmap->Height() != LHeight) ABitmap->SetSize(LWidth, LHeight);
  DoCopyToBitmap(ABitmap, LRect);
}

void TContext3D::DoCopyToBitmap(TBitmap* ABitmap, const TRectF& ARect) {
  TBitmapData LData;
  // A failed map returns without copying or raising.
  if (!ABitmap->Map(TMapAccess::Write, LData)) return;
  try {
    DoCopyToBits(LData.Data, LData.Pitch, ARect);
  } catch (...) {
    // Unmap runs on both paths, so a throwing copy does not leave the bitmap mapped.
    ABitmap->Unmap(LData);
    throw;
  }
  ABitmap->Unmap(LData);
}

// ---- manager --------------------------------------------------------------------------

void TContextManager::RegisterContext(const TContext3DClass* AClass, bool ADefault) {
  // A null class is ignored.
  if (!AClass) return;
  TContextRegistry& R = Registry();
  // A class registered twice stays in the list once.
  if (std::find(R.Classes.begin(), R.Classes.end(), AClass) == R.Classes.end()) R.Classes.push_back(AClass);
  // The first class registered becomes the default; a later one replaces it only when ADefault is
  // true.
  if (ADefault || !R.Default) R.Default = AClass;
}

void TContextManager::UnregisterContext(const TContext3DClass* AClass) {
  TContextRegistry& R = Registry();
  R.Classes.erase(std::remove(R.Classes.begin(), R.Classes.end(), AClass), R.Classes.end());
  // Removing the default falls back to the earliest remaining class, or to none.
  if (R.Default == AClass) R.Default = R.Classes.empty() ? nullptr : R.Classes.front();
}

void TContextManager::UnregisterContextClasses() {
  // Only the classes and default are cleared; constructed contexts stay listed.
  Registry().Classes.clear();
  Registry().Default = nullptr;
}

bool TContextManager::HasDefaultContextClass() { return Registry().Default != nullptr; }

const TContext3DClass& TContextManager::DefaultContextClass() {
  // Callers that may run with no class registered check HasDefaultContextClass first to avoid this
  // throw.
  if (!Registry().Default) throw EContext3DException("No 3D context class is registered");
  return *Registry().Default;
}

TContext3D* TContextManager::CreateFromWindow(void* AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                              bool ADepthStencil) {
  // Always the default class; it throws when none is registered.
  return DefaultContextClass().CreateFromWindow(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
}

TContext3D* TContextManager::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  return DefaultContextClass().CreateFromTexture(ATexture, AMultisample, ADepthStencil);
}

int TContextManager::ContextCount() { return static_cast<int>(Registry().Contexts.size()); }

TContext3D* TContextManager::Contexts(int AIndex) {
  auto& L = Registry().Contexts;
  if (AIndex < 0 || AIndex >= static_cast<int>(L.size()))
    throw EArgumentOutOfRangeException(Format("Context index %d out of range", AIndex));
  return L[static_cast<size_t>(AIndex)];
}

// No duplicate check; RemoveContext erases every copy.
void TContextManager::AddContext(TContext3D* AContext) { Registry().Contexts.push_back(AContext); }

void TContextManager::RemoveContext(TContext3D* AContext) {
  auto& L = Registry().Contexts;
  L.erase(std::remove(L.begin(), L.end(), AContext), L.end());
}

void TContextManager::InitializeTexture(TTexture* ATexture) {
  // A null texture or no registered class makes this a no-op; the four calls below behave the same
  // way.
  if (ATexture && HasDefaultContextClass()) DefaultContextClass().DoInitializeTexture(ATexture);
}

void TContextManager::FinalizeTexture(TTexture* ATexture) {
  if (ATexture && HasDefaultContextClass()) DefaultContextClass().DoFinalizeTexture(ATexture);
}

void TContextManager::UpdateTexture(TTexture* ATexture, const void* ABits, int APitch) {
  if (ATexture && HasDefaultContextClass()) DefaultContextClass().DoUpdateTexture(ATexture, ABits, APitch);
}

void TContextManager::InitializeShader(TContextShader* AShader) {
  if (AShader && HasDefaultContextClass()) DefaultContextClass().DoInitializeShader(AShader);
}

void TContextManager::FinalizeShader(TContextShader* AShader) {
  if (AShader && HasDefaultContextClass()) DefaultContextClass().DoFinalizeShader(AShader);
}

}  // namespace vantrel
