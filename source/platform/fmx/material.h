// Materials of the platform layer: a material sets up a context for drawing (shaders and
// their variables) and undoes it afterwards; a material source is the component that owns
// a material and tells its users when it changes. Both make their parts in their
// constructor bodies through virtual calls (CreateMaterial, DoInitialize), which the
// two-phase construction sends to the most-derived class.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/fmx_object.h"

namespace vantrel {

class TContext3D;
class TContextShader;

// The matrices a material may want as shader variables around each draw.
enum class TMaterialProperty : uint8_t { ModelViewProjection, ModelView, ModelViewInverseTranspose };

class TMaterial : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Both hold the material while they run (see Orphaned): a handler they call may free
  // the source. A material orphaned so and held by no one else is freed when they return,
  // so a caller that uses it afterwards (the reset after the apply) holds it across both.
  void Apply(TContext3D* AContext);
  void Reset(TContext3D* AContext);
  // The shader variable name of the matrix, empty when the material takes none.
  virtual std::string GetMaterialProperty(TMaterialProperty AProperty) const;

  bool Modified() const { return FModified; }
  void SetModified(bool AValue) { FModified = AValue; }
  std::function<void(TObject*)> OnChange;

  // A draw holds its material (TMaterialHold) while it applies it, draws and resets it. A
  // source freed meanwhile, for example from a handler the apply calls, does not free a
  // held material: the material lets go of the source at once (DoOrphan) and is orphaned,
  // the draw then stops applying it and draws nothing with it, and the last hold frees it.
  bool Orphaned() const { return FOrphaned; }

 protected:
  virtual void DoApply(TContext3D* AContext) { (void)AContext; }
  virtual void DoReset(TContext3D* AContext) { (void)AContext; }
  // Marks the material modified and fires OnChange.
  virtual void DoChange();
  // The source went while a draw holds the material: forget everything that belongs to it.
  virtual void DoOrphan() {}

 private:
  friend class TMaterialSource;
  friend class TMaterialHold;
  // Frees the material, or orphans it while it is held.
  void FreeFromSource();
  bool FModified = false;
  bool FOrphaned = false;
  int FHolds = 0;
};

// Holds a material (null allowed) for the scope of a draw; see TMaterial::Orphaned.
class TMaterialHold {
 public:
  explicit TMaterialHold(TMaterial* AMaterial);
  ~TMaterialHold();
  TMaterialHold(const TMaterialHold&) = delete;
  TMaterialHold& operator=(const TMaterialHold&) = delete;

 private:
  TMaterial* FMaterial;
};

// A material with one vertex and one pixel shader, made by DoInitialize while the
// material is constructed.
class TCustomMaterial : public TMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct() override;

  TContextShader* VertexShader() const { return FVertexShader; }
  TContextShader* PixelShader() const { return FPixelShader; }

 protected:
  virtual void DoInitialize() {}
  // Sets the two shaders on the context.
  void DoApply(TContext3D* AContext) override;

  TContextShader* FVertexShader = nullptr;
  TContextShader* FPixelShader = nullptr;
};

// The component that owns a material; its users hear about every change of the material
// through change handlers. It may be parented (a control's material goes with the control).
class TMaterialSource : public TFmxObject {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Calls CreateMaterial and hooks the material's changes.
  void Construct(TComponent* AOwner) override;
  ~TMaterialSource() override;

  TMaterial* Material() const { return FMaterial; }
  // The material of ASource, null for null.
  static TMaterial* ValidMaterial(const TMaterialSource* ASource);

  // Called with the source whenever its material changes (a user repaints).
  using TChangeHandler = std::function<void(TMaterialSource*)>;
  int AddChangeHandler(TChangeHandler AHandler);
  void RemoveChangeHandler(int AId);

 protected:
  virtual TMaterial* CreateMaterial() = 0;
  virtual void DoMaterialChange(TObject* ASender);

 private:
  TMaterial* FMaterial = nullptr;
  std::vector<std::pair<int, TChangeHandler>> FChangeHandlers;
  int FNextHandlerId = 1;
};

// A single colour, written to all five render targets of the engine's frame (colour and
// the four targets the composite reads), so debug lines and boxes show in the final picture.
class TColorMaterial : public TCustomMaterial {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor AValue);

 protected:
  void DoInitialize() override;
  void DoApply(TContext3D* AContext) override;

 private:
  TAlphaColor FColor = 0xFF808080;
};

class TColorMaterialSource : public TMaterialSource {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TAlphaColor Color() const;
  void SetColor(TAlphaColor AValue);

 protected:
  TMaterial* CreateMaterial() override;
};

}  // namespace vantrel
