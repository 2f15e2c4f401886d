// The height-map terrain: a mesh whose geometry is a regular grid in the unit square,
// raised by the red channel of its height map (heights are negative y, the engine's y
// axis pointing down). With the mesh's wrap mode Original the control's Width, Height and
// Depth scale the grid, so a map value of 255 with HeightScale 1 reaches the full Height.
//
// Every change of a property that shapes the grid rebuilds the whole mesh (once per
// update bracket; a form being read builds once, in Loaded). With static buffering the
// grid lives in the terrain's own mesh definition (Def(), a TMeshDef: its vertex and
// index sources hold the geometry, its buffer object the GPU copy) and the mesh data is
// left empty; without it the grid stays in the mesh data and the definition is dynamic.
// Vertices carry position, normal (0, -1, 0) and the texture coordinate (x, z) in 0..1 of
// the map; materials that colour by height read the vertex position.
#pragma once

#include <cstdint>

#include "lib/scene/mesh.h"
#include "lib/scene/terrain_random.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/types.h"

namespace vantrel {

class TBitmap;
class TColorMaterial;

class TVantrelTerrain : public TVantrelMesh {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Raises "TVantrelTerrain.Create(): " and the cause when the set-up fails.
  void Construct(TComponent* AOwner) override;
  // Out of line: the owned dot material's type is only known there.
  TVantrelTerrain();
  ~TVantrelTerrain() override;
  // Builds once, static and undecimated, whatever StaticBuffering and AutoDecimate say.
  // Raises "TVantrelTerrain.Loaded(): " and the cause.
  void Loaded() override;
  void BeginUpdate() override;
  // Closing the outermost bracket rebuilds when a change inside it asked for a rebuild. A
  // bracket that changed nothing (a parent's, around a character's step) rebuilds nothing.
  void EndUpdate() override;

  // ---- published ---------------------------------------------------------------------
  // A second, back-facing copy of the grid.
  bool TwoFace() const { return FTwoFace; }
  virtual void SetTwoFace(bool AValue);
  // Grid cells along x and z, kept to 1..4096.
  virtual int32_t GetResolutionX() const { return FSubdivisionsWidth; }
  virtual void SetResolutionX(int32_t AValue);
  virtual int32_t GetResolutionY() const { return FSubdivisionsHeight; }
  virtual void SetResolutionY(int32_t AValue);
  virtual TPoint GetResolution() const { return TPoint(FSubdivisionsWidth, FSubdivisionsHeight); }
  virtual void SetResolution(const TPoint& AValue);
  int32_t ResolutionX() const { return GetResolutionX(); }
  int32_t ResolutionY() const { return GetResolutionY(); }
  TPoint Resolution() const { return GetResolution(); }
  // The owned height map; setting copies AValue into it. Any change of the owned bitmap
  // (loading, drawing, assigning) rebuilds the terrain.
  TBitmap* HeightMap() const { return FHeightMap.get(); }
  virtual void SetHeightMap(TBitmap* AValue);
  float HeightScale() const { return FHeightScale; }
  virtual void SetHeightScale(float AValue);
  // 3 x 3 box-filter passes over a copy of the map before sampling, kept to 0..20.
  int32_t Smoothing() const { return FSmoothing; }
  virtual void SetSmoothing(int32_t AValue);
  // Debug drawing of the mesh data's vertices as points and triangle edges as lines (the
  // mesh data is empty after a static rebuild: then nothing shows). No rebuild.
  bool ShowVertices() const { return FShowVertices; }
  void SetShowVertices(bool AValue) { FShowVertices = AValue; }
  bool ShowGrid() const { return FShowGrid; }
  void SetShowGrid(bool AValue) { FShowGrid = AValue; }
  virtual TAlphaColor GetVerticeColor() const;
  virtual void SetVerticeColor(TAlphaColor AValue);
  TAlphaColor VerticeColor() const { return GetVerticeColor(); }
  bool StaticBuffering() const { return FStaticBuffering; }
  virtual void SetStaticBuffering(bool AValue);
  // Decimate the grid after every rebuild made by a property change.
  bool AutoDecimate() const { return FAutoDecimate; }
  virtual void SetAutoDecimate(bool AValue);

  // ---- operations --------------------------------------------------------------------
  virtual void DoOnHeightMapChanged(TObject* ASender);
  // Rebuilds with the terrain's own settings, unless an update bracket is open or the
  // component is loading. Raises "TVantrelTerrain.UpdateTerrain(): " and the cause.
  virtual void UpdateTerrain();
  // Decimates the current mesh data (TVantrelReduction::DecimateMesh); the definition is
  // not touched. After a static rebuild the mesh data is empty: that raises a message
  // saying so.
  virtual void Decimate(float ARatio, float AAgression, float ATolerance);
  // Builds the grid into the mesh data, decimates it (ratio 0.2, aggressiveness 3, weld
  // tolerance 0.0001) when asked, and hands it to the definition; with AStaticBuffering the
  // definition is static (its GPU copy made) and the mesh data emptied when this returns
  // on the main thread. Nothing without mesh data or definition. Raises
  // "TVantrelTerrain.RebuildTerrain(): " and the cause.
  void RebuildTerrain(bool AStaticBuffering, bool ADecimate);
  // A new height map from a generator of the kind with default settings, then a rebuild.
  void RandomTerrain(TRandomTerrainAlgorithmType AAlgorithm, bool AStaticBuffering, bool ADecimate);
  // A new height map from AAlgorithm (nothing for null), then a rebuild with the arguments.
  void RandomTerrain(TRandomTerrainAlgorithm* AAlgorithm, bool AStaticBuffering, bool ADecimate);
  void SetXYResolution(int32_t AX, int32_t AY) { SetResolution(TPoint(AX, AY)); }

  // How often the grid was built (diagnostics for callers that batch changes).
  int32_t RebuildCount() const { return FRebuildCount; }

  // Points and lines of the mesh data in the dot material, after the mesh was drawn.
  void RenderDebugLines(TObject* ASender, TContext3D* AContext) override;

 private:
  bool FTwoFace = false;
  TObjectPtr<TBitmap> FHeightMap;
  float FHeightScale = 1;
  int32_t FSmoothing = 0;
  bool FShowVertices = false;
  bool FShowGrid = false;
  TObjectPtr<TColorMaterial> FDotMaterial;
  int32_t FSubdivisionsWidth = 128;
  int32_t FSubdivisionsHeight = 128;
  bool FStaticBuffering = true;
  bool FAutoDecimate = false;
  int32_t FRebuildCount = 0;
  // A change inside an update bracket asked for a rebuild at its end.
  bool FRebuildPending = false;
};

void InitializeTerrain();
void FinalizeTerrain();

}  // namespace vantrel
