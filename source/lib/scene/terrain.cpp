/*
 * Builds and maintains a height-map terrain mesh. Each setter stores a value, clamped where
 * needed, and calls UpdateTerrain. UpdateTerrain waits while the component is loading or an update
 * bracket is open; inside a bracket it sets FRebuildPending for EndUpdate. Otherwise it calls
 * RebuildTerrain with the StaticBuffering and AutoDecimate settings. RebuildTerrain fills the mesh
 * data through TVantrelTerrainHelper, decimates it if asked, and copies it into the terrain's
 * TMeshDef; with static buffering it then empties the mesh data and queues the switch of the
 * definition to static. Decimate and RenderDebugLines read the mesh data, so after a static
 * rebuild they have nothing to work on.
 */
#include "lib/scene/terrain.h"

#include <utility>

#include "lib/scene/scene_viewport.h"
#include "lib/scene/terrain_utils.h"
#include "lib/utils/reduction.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/material.h"
#include "platform/fmx/ui_consts.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/rtl_math.h"
#include "platform/rtl/threads.h"

namespace vantrel {

namespace {

// Prefixes that Prefixed puts before an engine exception's message, one for each entry point, so a
// failure names the method it came from.
constexpr char STerrainCreateFailed[] = "TVantrelTerrain.Create(): ";
constexpr char SLoadedFailed[] = "TVantrelTerrain.Loaded(): ";
constexpr char SUpdateFailed[] = "TVantrelTerrain.UpdateTerrain(): ";
constexpr char SRebuildFailed[] = "TVantrelTerrain.RebuildTerrain(): ";
// Decimate raises this when the mesh data is empty but the definition holds a built, static grid;
// the text tells the caller how to keep the data.
constexpr char SDecimateStatic[] =
    "failed to decimate mesh: the terrain's grid was handed to the GPU (StaticBuffering), its mesh data is empty; "
    "rebuild it without static buffering (StaticBuffering False, or RebuildTerrain(False, ...)) to decimate it";
// Decimate raises this when neither the mesh data nor the definition's vertex source holds any
// vertex.
constexpr char SDecimateUnbuilt[] =
    "failed to decimate mesh: the terrain has no grid yet; it is built when it is loaded, when one of its settings "
    "changes or by RebuildTerrain (with StaticBuffering False to keep it for decimation)";
// Starting colour of the dot material used for debug points and grid lines; it is also the
// registered default of VerticeColor.
constexpr TAlphaColor DotColor = 0xFFFFFF00;
// Upper bound for SetSmoothing, so a value of 25 is stored as 20 and a negative value as 0.
constexpr int MaxSmoothing = 20;

// What the terrain's decimation keeps: a fifth of the triangles after welding vertices
// closer than 0.0001.
constexpr float DecimateRatio = 0.2f;
constexpr float DecimateAggressiveness = 3.0f;
constexpr float DecimateTolerance = 0.0001f;

// Clamps a grid resolution to TerrainMinResolution..TerrainMaxResolution, so 0 becomes the minimum
// and an oversized value the maximum; every resolution setter goes through this.
int32_t ClampResolution(int32_t AValue) { return EnsureRange(AValue, TerrainMinResolution, TerrainMaxResolution); }

// Runs AProc; an engine exception comes out as a new one with APrefix before its message.
template <class F>
void Prefixed(const char* APrefix, const F& AProc) {
  // The rethrown exception is a plain Exception built from the joined message, so a derived
  // exception type is not kept; thrown values of other types pass through untouched.
  try {
    AProc();
  } catch (const Exception& E) {
    throw Exception(APrefix + E.Message());
  }
}

}  // namespace

// Registers the published properties with the defaults that Construct sets; Resolution is marked
// not stored because ResolutionX and ResolutionY already stream the same two fields.
TClass TVantrelTerrain::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TVantrelTerrain>("TVantrelTerrain", "Vantrel.Terrain", TVantrelMesh::ClassInfo())
          .Property("TwoFace", &TVantrelTerrain::TwoFace, &TVantrelTerrain::SetTwoFace)
          .Default(false)
          .Property("ResolutionX", &TVantrelTerrain::ResolutionX, &TVantrelTerrain::SetResolutionX)
          .Default(128)
          .Property("ResolutionY", &TVantrelTerrain::ResolutionY, &TVantrelTerrain::SetResolutionY)
          .Default(128)
          .Property("Resolution", &TVantrelTerrain::Resolution, &TVantrelTerrain::SetResolution)
          .Stored(false)
          .Property("HeightMap", &TVantrelTerrain::HeightMap, &TVantrelTerrain::SetHeightMap)
          .Property("HeightScale", &TVantrelTerrain::HeightScale, &TVantrelTerrain::SetHeightScale)
          .Default(1.0f)
          .Property("Smoothing", &TVantrelTerrain::Smoothing, &TVantrelTerrain::SetSmoothing)
          .Default(0)
          .Property("ShowVertices", &TVantrelTerrain::ShowVertices, &TVantrelTerrain::SetShowVertices)
          .Default(false)
          .Property("ShowGrid", &TVantrelTerrain::ShowGrid, &TVantrelTerrain::SetShowGrid)
          .Default(false)
          .Property("VerticeColor", &TypeInfoAlphaColor, &TVantrelTerrain::VerticeColor,
                    &TVantrelTerrain::SetVerticeColor)
          .Default(DotColor)
          .Property("StaticBuffering", &TVantrelTerrain::StaticBuffering, &TVantrelTerrain::SetStaticBuffering)
          .Default(true)
          .Property("AutoDecimate", &TVantrelTerrain::AutoDecimate, &TVantrelTerrain::SetAutoDecimate)
          .Default(false)
          .Field("FTwoFace", &TVantrelTerrain::FTwoFace)
          .Field("FHeightMap", &TVantrelTerrain::FHeightMap)
          .Field("FHeightScale", &TVantrelTerrain::FHeightScale)
          .Field("FSmoothing", &TVantrelTerrain::FSmoothing)
          .Field("FShowVertices", &TVantrelTerrain::FShowVertices)
          .Field("FShowGrid", &TVantrelTerrain::FShowGrid)
          .Field("FSubdivisionsWidth", &TVantrelTerrain::FSubdivisionsWidth)
          .Field("FSubdivisionsHeight", &TVantrelTerrain::FSubdivisionsHeight)
          .Field("FStaticBuffering", &TVantrelTerrain::FStaticBuffering)
          .Field("FAutoDecimate", &TVantrelTerrain::FAutoDecimate)
          .Build();
  return LInfo;
}

// The base mesh is constructed first so the geometry definition can be created on it. The field
// values then match the registered defaults, and the height map's OnChange handler is wired so any
// later change of the bitmap reaches UpdateTerrain.
void TVantrelTerrain::Construct(TComponent* AOwner) {
  TVantrelMesh::Construct(AOwner);
  Prefixed(STerrainCreateFailed, [&] {
    // The terrain's own definition: standalone, so the mesh frees it with the terrain.
    CreateOwnGeometryDef();
    FTwoFace = false;
    FStaticBuffering = true;
    FAutoDecimate = false;
    SetHeight(1);
    SetWidth(1);
    SetDepth(1);
    FHeightMap.reset(New<TBitmap>());
    // The handler captures this; the bitmap it listens to is held by FHeightMap, which the terrain
    // owns.
    FHeightMap->OnChange = [this](TObject* ASender) { DoOnHeightMapChanged(ASender); };
    FHeightScale = 1;
    FSmoothing = 0;
    FShowVertices = false;
    FSubdivisionsWidth = 128;
    FSubdivisionsHeight = 128;
    FDotMaterial.reset(New<TColorMaterial>());
    FDotMaterial->SetColor(DotColor);
  });
}

TVantrelTerrain::TVantrelTerrain() = default;
TVantrelTerrain::~TVantrelTerrain() = default;

// Setters called while the form was being read returned early in UpdateTerrain, so this single
// call builds the grid for all of them.
void TVantrelTerrain::Loaded() {
  TVantrelMesh::Loaded();
  Prefixed(SLoadedFailed, [&] { RebuildTerrain(true, false); });
}

void TVantrelTerrain::BeginUpdate() { TVantrelMesh::BeginUpdate(); }

void TVantrelTerrain::EndUpdate() {
  TVantrelMesh::EndUpdate();
  // IsUpdating is tested first, so an inner EndUpdate leaves the flag set for the outer one;
  // std::exchange then reads and clears it in one step, so any number of setters inside the
  // bracket cause only one rebuild.
  if (!IsUpdating() && std::exchange(FRebuildPending, false)) UpdateTerrain();
}

// ---------------------------------------------------------------------------
// Properties.

void TVantrelTerrain::SetTwoFace(bool AValue) {
  FTwoFace = AValue;
  UpdateTerrain();
}

void TVantrelTerrain::SetResolutionX(int32_t AValue) {
  FSubdivisionsWidth = ClampResolution(AValue);
  UpdateTerrain();
}

void TVantrelTerrain::SetResolutionY(int32_t AValue) {
  FSubdivisionsHeight = ClampResolution(AValue);
  UpdateTerrain();
}

void TVantrelTerrain::SetResolution(const TPoint& AValue) {
  FSubdivisionsWidth = ClampResolution(AValue.X);
  FSubdivisionsHeight = ClampResolution(AValue.Y);
  UpdateTerrain();
}

void TVantrelTerrain::SetHeightMap(TBitmap* AValue) {
  FHeightMap->Assign(AValue);
  UpdateTerrain();
}

void TVantrelTerrain::SetHeightScale(float AValue) {
  FHeightScale = AValue;
  UpdateTerrain();
}

void TVantrelTerrain::SetSmoothing(int32_t AValue) {
  FSmoothing = EnsureRange(AValue, 0, MaxSmoothing);
  UpdateTerrain();
}

TAlphaColor TVantrelTerrain::GetVerticeColor() const { return FDotMaterial->Color(); }

void TVantrelTerrain::SetVerticeColor(TAlphaColor AValue) { FDotMaterial->SetColor(AValue); }

void TVantrelTerrain::SetStaticBuffering(bool AValue) {
  FStaticBuffering = AValue;
  UpdateTerrain();
}

void TVantrelTerrain::SetAutoDecimate(bool AValue) {
  FAutoDecimate = AValue;
  UpdateTerrain();
}

// ---------------------------------------------------------------------------
// Building.

void TVantrelTerrain::DoOnHeightMapChanged(TObject* ASender) {
  (void)ASender;
  UpdateTerrain();
}

void TVantrelTerrain::UpdateTerrain() {
  // Loading is checked before the bracket, so changes made during loading set no pending flag;
  // Loaded covers them. Inside a bracket only the flag is set, and EndUpdate calls back here.
  if (IsLoading()) return;
  if (IsUpdating()) {
    FRebuildPending = true;
    return;
  }
  Prefixed(SUpdateFailed, [&] { RebuildTerrain(FStaticBuffering, FAutoDecimate); });
}

void TVantrelTerrain::Decimate(float ARatio, float AAgression, float ATolerance) {
  // An empty mesh data is sorted out by looking at the definition: vertices there plus a static
  // definition mean the grid went to the GPU, and no vertices there mean nothing was built yet.
  // Non-empty mesh data, or empty data with a built dynamic definition, goes straight on to
  // DecimateMesh.
  TMeshData* LData = MeshData();
  // Nothing to work on because the grid went to the GPU, or was never built: say so,
  // rather than that the mesh cannot be decimated.
  if (LData && LData->VertexBuffer().Length() == 0) {
    auto* LDef = dynamic_cast<TMeshDef*>(Def());
    const bool LBuilt = LDef && LDef->GetVertexSource() && LDef->GetVertexSource()->Length() > 0;
    if (LBuilt && LDef->IsStatic()) throw Exception(SDecimateStatic);
    // Nothing built yet (a terrain made in code and never loaded or changed).
    if (!LBuilt) throw Exception(SDecimateUnbuilt);
  }
  TVantrelReduction::DecimateMesh(LData, ARatio, AAgression, ATolerance);
}

void TVantrelTerrain::RebuildTerrain(bool AStaticBuffering, bool ADecimate) {
  // Built from every change so far: the end of an open bracket owes no rebuild for them
  // (it would also undo this one's own buffering and decimation).
  FRebuildPending = false;
  Prefixed(SRebuildFailed, [&] {
    TMeshData* LData = MeshData();
    // Missing mesh data or a missing definition ends the rebuild silently, with the pending flag
    // already cleared; a definition that is not a TMeshDef raises through RaiseInvalidCast.
    if (!LData) return;
    TCustomDef* LAny = Def();
    if (!LAny) return;
    auto* LDef = dynamic_cast<TMeshDef*>(LAny);
    if (!LDef) RaiseInvalidCast();
    // The definition stays dynamic for the whole rebuild; the queued call at the end sets the
    // requested mode after the new geometry has been applied.
    LDef->SetIsStatic(false);
    TVantrelTerrainHelper::BuildTerrainFromHeightMap(LData, FSubdivisionsWidth, FSubdivisionsHeight, FTwoFace,
                                                     FHeightMap.get(), FHeightScale, FSmoothing);
    // Decimation runs on the mesh data before it is copied to the definition, so the definition,
    // and with static buffering its GPU copy, receive the reduced grid.
    if (ADecimate) TVantrelReduction::DecimateMesh(LData, DecimateRatio, DecimateAggressiveness, DecimateTolerance);
    // Marking the box stale and then reading it forces the bounds to be recomputed now from the
    // new vertices. This happens before the parent is refreshed and before the data may be
    // emptied.
    LData->BoundingBoxNeedsUpdate();
    (void)LData->BoundingBox();
    // A 3D control parent is refreshed; a scene viewport parent rebuilds its rendering list
    // instead; any other parent is left alone.
    if (dynamic_cast<TControl3D*>(Parent()))
      RefreshParentControl(Parent());
    else if (auto* LViewport = dynamic_cast<IVantrelSceneViewport*>(Parent()))
      LViewport->RebuildRenderingList();
    LDef->ApplyFromMeshData(LData);
    // The buffers are emptied only after ApplyFromMeshData has copied the grid into the
    // definition; this is why Decimate and the debug drawing find nothing after a static rebuild.
    if (AStaticBuffering) {
      LData->VertexBuffer().SetLength(0);
      LData->IndexBuffer().SetLength(0);
    }
    // Counts each rebuild that got past the mesh data and definition checks, including the ones
    // started by Loaded and RandomTerrain.
    ++FRebuildCount;
    // On the main thread this runs at once: the definition is static (its GPU copy made)
    // when the rebuild returns.
    TThread::Queue(nullptr, [LDef, AStaticBuffering] { LDef->SetIsStatic(AStaticBuffering); });
  });
}

void TVantrelTerrain::RandomTerrain(TRandomTerrainAlgorithmType AAlgorithm, bool AStaticBuffering, bool ADecimate) {
  // LAlgorithm owns the generator, built with its class defaults, and frees it when this returns.
  TObjectPtr<TRandomTerrainAlgorithm> LAlgorithm(CreateRandomTerrainAlgorithm(AAlgorithm));
  RandomTerrain(LAlgorithm.get(), AStaticBuffering, ADecimate);
}

void TVantrelTerrain::RandomTerrain(TRandomTerrainAlgorithm* AAlgorithm, bool AStaticBuffering, bool ADecimate) {
  // A null algorithm leaves both the height map and the mesh unchanged.
  if (!AAlgorithm) return;
  {
    // The generated bitmap is freed at the end of this block, after Assign has copied it. If the
    // assignment fires the map's OnChange handler, UpdateTerrain may first rebuild with the
    // terrain's own settings; the call below then rebuilds with the arguments given.
    TObjectPtr<TBitmap> LMap(AAlgorithm->GetHeightMap());
    FHeightMap->Assign(LMap.get());
  }
  RebuildTerrain(AStaticBuffering, ADecimate);
}

// ---------------------------------------------------------------------------
// Debug drawing.

void TVantrelTerrain::RenderDebugLines(TObject* ASender, TContext3D* AContext) {
  (void)ASender;
  TMeshData* LData = MeshData();
  // Points are drawn under the context's current matrix, while the grid lines are drawn under
  // AbsoluteMatrix. The saved matrix is put back on both the normal path and the exception path.
  if (!LData || !AContext || !AContext->Valid()) return;
  const TVertexBuffer& LVertices = LData->VertexBuffer();
  const TIndexBuffer& LIndices = LData->IndexBuffer();
  // Empty buffers, as left by a static rebuild, draw nothing.
  if (LVertices.Length() == 0 || LIndices.Length() == 0) return;
  if (FShowVertices) AContext->DrawPoints(LVertices, LIndices, FDotMaterial.get(), 1.0f);
  if (FShowGrid) {
    const TMatrix3D LSaved = AContext->CurrentMatrix();
    try {
      AContext->SetMatrix(AbsoluteMatrix());
      AContext->DrawLines(LVertices, LIndices, FDotMaterial.get(), 1.0f);
    } catch (...) {
      AContext->SetMatrix(LSaved);
      throw;
    }
    AContext->SetMatrix(LSaved);
  }
}

// Registers the class info that ClassInfo builds once; FinalizeTerrain removes the same entry.
void InitializeTerrain() { RegisterClass(TVantrelTerrain::ClassInfo()); }
void FinalizeTerrain() { UnRegisterClass(TVantrelTerrain::ClassInfo()); }

}  // namespace vantrel
