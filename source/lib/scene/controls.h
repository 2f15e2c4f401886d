// The engine's base 3D scene component and the component helpers every part of the engine
// uses. TVantrelControl keeps component names unique, carries a qualified name under which
// its parent's child dictionary finds it (the names a loaded definition used), links the
// definition it was built from, and copies itself with its owned tree. The helpers search
// owned-component trees and parent chains, dump a tree as text, switch the design state,
// and read and write the values the form format cannot stream by itself.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/utils/duplication.h"
#include "platform/fmx/controls3d.h"
#include "platform/rtl/containers.h"

namespace vantrel {

class TCustomDef;
class TReader;
class TWriter;
struct TSize3D;
struct TPlaneF;
struct TAlphaColorF;

class TVantrelControl;

// Child controls by qualified name, in the order they were added.
using TVantrelControls = TDictionary<std::string, TVantrelControl*>;
// Controls found by a deep search: True for those found through a mesh's referenced name.
using TVantrelFoundControls = TDictionary<TComponent*, bool>;

class TVantrelControl : public TControl3D, public IDuplicatable {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TComponent* AOwner) override;
  // Leaves the parent's child dictionary (every key that maps to this control).
  void BeforeDestruction() override;
  ~TVantrelControl() override;

  // A name that is taken (or refused by the global name hook) is replaced by a generated one.
  void SetName(const std::string& ANewName) override;

  // The name the parent's dictionary knows this control by; independent of Name. Setting
  // it registers the control under the new key (raising, with the old name kept, when the
  // parent holds the key already) and drops the old key.
  const std::string& QualifiedName() const { return FQualifiedName; }
  void SetQualifiedName(const std::string& AValue);
  // Raises what SetQualifiedName would raise for AValue, without changing anything.
  void CheckQualifiedName(const std::string& AValue) const;
  const TVantrelControls& Controls() const { return FControls; }

  // The definition this control was loaded from or stored to; not owned here.
  TCustomDef* Def() const { return FDef; }
  virtual void SetDef(TCustomDef* AValue);
  // The controls that show ADef, wherever they are in the scene.
  static std::vector<TVantrelControl*> ControlsShowing(const TCustomDef* ADef);
  // How many of them hold it (HoldsShownDefinition).
  static int HoldersShowing(const TCustomDef* ADef);
  // Whether this control is counted among those showing ADef.
  bool ListedUnder(const TCustomDef* ADef) const;
  // Every control that shows ADef or a definition below it in its transform tree lets go
  // of it (SetDef(nullptr)): the definitions are about to be freed. Controls moved out of
  // the tree built from them are reached as well.
  static void ForgetDefinitionTree(const TCustomDef* ADef);

  // Whether the viewport may skip the control when its absolute box is outside the frustum.
  bool FrustumCullingCheck() const { return FFrustumCullingCheck; }
  virtual void SetFrustumCullingCheck(bool AValue) { FFrustumCullingCheck = AValue; }

  // Called after the parent changed, and on resizes.
  virtual void DoParentChanged(TFmxObject* AParent) { (void)AParent; }
  void DoDuplicate(TComponent* ASource, TVantrelDuplicator* ADuplicator) override;
  // Every descendant loads and stores itself; here both raise the abstract error.
  virtual void LoadFromDefinition(TCustomDef* ADef);
  virtual void StoreToDefinition(TCustomDef* ADef);

  // The child dictionary.
  virtual std::string GetControlName(const TVantrelControl* AControl) const;
  // Raises "control "<name>" already exists in <qualified name>" for a known key.
  virtual void AddControl(const std::string& AName, TVantrelControl* AControl);
  virtual void RemoveControl(const std::string& AName);
  virtual void RemoveControl(const TVantrelControl* AControl);
  // Moves AControl's key to ANewOwner's dictionary, then makes ANewOwner its owner and parent.
  virtual void MoveControlTo(TVantrelControl* AControl, TVantrelControl* ANewOwner);

  // Deep searches through the child dictionaries, in their order.
  virtual TComponent* FindControlByDeepSearch(const std::string& AName) const;
  virtual TComponent* FindControlByDefDeepSearch(const TCustomDef* ADef) const;
  // Adds every control keyed AName (False) or being a mesh referenced as AName (True);
  // raises "result list not assigned" without AResult.
  virtual void FindControlsByDeepSearch(const std::string& AName, TVantrelFoundControls* AResult) const;

  // The box (+-Width/2, +-Height/2, +-Depth/2) in the control's own space; meshes give
  // the box of their geometry.
  virtual TBoundingBox GetBoundingBox();
  // GetBoundingBox through the absolute matrix: what the viewport culls against.
  virtual TBoundingBox GetAbsoluteBoundingBox();

  // A copy of this control and everything it owns, owned by AOwner (material sources are
  // shared); with AAsProxy a proxy object owned by AOwner that draws this control.
  TComponent* Duplicate(TComponent* AOwner, bool AAsProxy);
  // Destroys every owned component but those of the given classes (or their descendants).
  void DestroyComponentsButIgnoreClass(const std::vector<TClass>& AClasses);

 protected:
  // Translucent controls that write depth test against it without writing.
  void Render() override;
  // Children are never drawn through their parent: the viewport draws every control of
  // its own render list.
  void RenderChildren() override {}
  void Resize3D() override { DoParentChanged(Parent()); }
  void ParentChanged() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  // Counts the control as showing Def: a copy takes the source's Def as a plain field,
  // without SetDef.
  void ListShownDefinition() { ListUnder(FDef); }
  // Whether showing a definition holds it: a standalone definition lives while a holder
  // shows it. Asked when the control is listed under a definition.
  virtual bool HoldsShownDefinition() const { return false; }

 private:
  void ListUnder(TCustomDef* ADef);

  std::string FQualifiedName;
  TVantrelControls FControls;
  TCustomDef* FDef = nullptr;
  // The definition the control is counted as showing.
  TCustomDef* FListedDef = nullptr;
  // Its place in the list of the controls showing FListedDef, and whether it holds it.
  size_t FListedPlace = 0;
  bool FListedHolder = false;
  bool FFrustumCullingCheck = true;
};

// Raises "control "<name>" already exists in <holder>": a child dictionary, or a definition
// that would fill one, holds AName twice.
[[noreturn]] void RaiseControlExists(const std::string& AName, const std::string& AHolder);

// ---------------------------------------------------------------------------
// Operations on any 3D control.

// The viewport's picking: the control under APoint in AControl's subtree (children first,
// the last child asked first), with the pick ray (absolute) and the hit of the control
// itself when it was tested. Follows the platform's nearest-hit register (ResetPick).
TControl3D* ObjectAtPointWithRay(TControl3D* AControl, const TPointF& APoint, TVector3D& ARayPos,
                                 TVector3D& ARayDir, TPoint3D& AHit);
// Empties the control's own child rendering list: the viewport draws from its own list.
void ClearRenderingList(TControl3D* AControl);
// Kept for the terrain, which calls it after rebuilding its mesh; it has no effect.
void RefreshParentControl(TFmxObject* AParent);

// ---------------------------------------------------------------------------
// Component helpers. The tree searches test the root first, then its owned components by
// index, each one's own subtree before the next sibling.

using TComponentSearchFunc = std::function<bool(TComponent*)>;

// Exact, case-sensitive component name.
TComponent* FindComponentDeepSearch(TComponent* ARoot, const std::string& AName);
TComponent* FindComponentDeepSearchByClass(TComponent* ARoot, TClass AClass);
// A null callback accepts nothing.
TComponent* FindComponentDeepSearchByFilter(TComponent* ARoot, const TComponentSearchFunc& ACallback);
// Appends (without clearing AReturn first).
void FindAllComponentsByClass(TComponent* ARoot, TClass AClass, std::vector<TComponent*>& AReturn);
// "Name (Class)" lines, CR LF ended; the indent doubles with each level.
std::string LogComponentHierarchy(TComponent* ARoot, const std::string& AIndent);
void EnableDesigning(TComponent* ARoot);
void DisableDesigning(TComponent* ARoot);

// Upward searches: from the parent (or, without one, the owner when that is a platform
// object) up the parent chain; the object itself is never tested.
TFmxObject* FindComponentUpwards(const TFmxObject* AObject, TClass AClass);
// By unit-qualified class name ("Vantrel.Viewport.TVantrelViewport"); null for an unknown name.
TFmxObject* FindComponentUpwards(const TFmxObject* AObject, const std::string& AQualifiedName);
TFmxObject* FindViewport(const TFmxObject* AObject);
// The last object of the parent chain; null without a parent.
TFmxObject* FindTopOwner(const TFmxObject* AObject);

// ---------------------------------------------------------------------------
// Form-stream fields: values written as one string, "(" the numbers joined by "," ")".
// A reader stores each number as it converts it; at the first that does not convert it
// stops, logs a warning, and leaves that one and the later ones as they were.

void ReadPointField(TReader& AReader, TPoint& AValue);
void WritePointField(TWriter& AWriter, const TPoint& AValue);
void ReadPointFField(TReader& AReader, TPointF& AValue);
void WritePointFField(TWriter& AWriter, const TPointF& AValue);
void ReadPoint3DField(TReader& AReader, TPoint3D& AValue);
void WritePoint3DField(TWriter& AWriter, const TPoint3D& AValue);
void ReadSize3DField(TReader& AReader, TSize3D& AValue);
void WriteSize3DField(TWriter& AWriter, const TSize3D& AValue);
void ReadVector3DField(TReader& AReader, TVector3D& AValue);
void WriteVector3DField(TWriter& AWriter, const TVector3D& AValue);
void ReadQuaternionField(TReader& AReader, TQuaternion3D& AValue);
void WriteQuaternionField(TWriter& AWriter, const TQuaternion3D& AValue);
void ReadAlphaColorFField(TReader& AReader, TAlphaColorF& AValue);
void WriteAlphaColorFField(TWriter& AWriter, const TAlphaColorF& AValue);
void ReadPlaneFField(TReader& AReader, TPlaneF& AValue);
void WritePlaneFField(TWriter& AWriter, const TPlaneF& AValue);

// The same on the field text itself (what the readers and writers above read and write).
bool ReadFieldText(const std::string& AText, std::initializer_list<float*> AFields);
bool ReadFieldText(const std::string& AText, std::initializer_list<int32_t*> AFields, bool ARounded);
std::string FieldText(std::initializer_list<double> AValues);

// Registers the unit's classes for form streaming (and removes them).
void InitializeControls();
void FinalizeControls();

}  // namespace vantrel
