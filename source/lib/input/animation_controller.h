// The animation transition controller: switches a model's animations in response to a
// character's input. Transitions are grouped in named layers; each leads from one
// animation to another and fires when a character hot key arrives with a set of
// required states, or when a named variable gets a value. A firing transition makes its
// target the current animation at once, or when the current animation ends its run. The
// configuration, with the model and animation files to load, reads from and writes to
// JSON. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/input/controller_input_types.h"
#include "lib/render/controller.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/types.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TJSONObject;
class TJSONValue;
class TStream;
class TVantrelAnimation;
class TVantrelAnimationManager;
class TVantrelAnimationController;
class TVantrelAnimationTransitionCollection;
class TVantrelAnimationTransitionLayer;
class TVantrelAssetsPackage;
class TVantrelModel;

// Raised for a text that is not JSON: nothing of the controller changes then.
inline constexpr char SInvalidAnimationControllerJSON[] = "invalid animation controller JSON";

enum TVantrelAnimationTransitionDetectionKind : uint8_t { tkHotKeyAndStates, tkCustom };
enum TVantrelAnimationTransitionMode : uint8_t { tmImmediatly, tmSequentially, tmBlend };
const TEnumTypeInfo* GetTypeInfo(const TVantrelAnimationTransitionDetectionKind*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelAnimationTransitionMode*);

// The last input dispatched.
struct TVantrelAnimationDispatcher {
  TVantrelAnimationTransitionDetectionKind Kind = tkHotKeyAndStates;
  TVantrelCharacterControllerHotKey HotKey = UnknownHotKey;
  TVantrelCharacterControllerStates States;
  std::string Variable;
  TValue Value;
};

// That a layer uses an animation, and where an editor shows it.
class TVantrelAnimationRef : public TObject {
 public:
  TVantrelAnimation* Animation = nullptr;  // not owned
  TPointF UIPosition;
  bool Visible = false;
};

class TVantrelAnimationRefList {
 public:
  int Count() const { return int(FItems.size()); }
  TVantrelAnimationRef* Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
  void Clear() { FItems.clear(); }
  // The first reference whose animation's definition id is AId.
  TVantrelAnimationRef* Find(const std::string& AId) const;
  TVantrelAnimationRef* Find(const TVantrelAnimation* AAnim) const;
  // The reference of AAnim, appended when there is none.
  TVantrelAnimationRef* AddByAnimation(TVantrelAnimation* AAnim);
  void RemoveIf(const std::function<bool(const TVantrelAnimationRef&)>& APredicate);

 private:
  std::vector<std::unique_ptr<TVantrelAnimationRef>> FItems;
};

class TVantrelAnimationTransition : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void BeforeDestruction() override;
  // Every field but the two links, which are cleared.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }

  TVantrelAnimationTransitionDetectionKind DetectionKind() const { return FDetectionKind; }
  void SetDetectionKind(TVantrelAnimationTransitionDetectionKind AValue);
  TVantrelAnimationTransitionMode Mode() const { return FMode; }
  void SetMode(TVantrelAnimationTransitionMode AValue) { FMode = AValue; }
  // Whether the target animation loops.
  bool Loop() const { return FLoop; }
  void SetLoop(bool AValue) { FLoop = AValue; }
  TVantrelCharacterControllerHotKey HotKey() const { return FHotKey; }
  void SetHotKey(TVantrelCharacterControllerHotKey AValue);
  // All of them must be present.
  TVantrelCharacterControllerStates States() const { return FStates; }
  void SetStates(TVantrelCharacterControllerStates AValue) { FStates = AValue; }
  const std::string& Variable() const { return FVariable; }
  void SetVariable(const std::string& AValue);
  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& AValue);
  // The names of the animations it leaves and starts; the setters resolve them at once.
  virtual std::string GetAnimationFrom() const { return FAnimationFrom; }
  virtual void SetAnimationFrom(const std::string& AValue);
  virtual std::string GetAnimationTo() const { return FAnimationTo; }
  virtual void SetAnimationTo(const std::string& AValue);
  std::string AnimationFrom() const { return GetAnimationFrom(); }
  std::string AnimationTo() const { return GetAnimationTo(); }
  // Kept, copied and stored; the switching does not use them.
  float OffsetAnimationFrom() const { return FOffsetAnimationFrom; }
  void SetOffsetAnimationFrom(float AValue) { FOffsetAnimationFrom = AValue; }
  float OffsetAnimationTo() const { return FOffsetAnimationTo; }
  void SetOffsetAnimationTo(float AValue) { FOffsetAnimationTo = AValue; }
  float Duration() const { return FDuration; }
  void SetDuration(float AValue) { FDuration = AValue; }

  // "from:0;hotkey" or "from:1;variable;value": the lookup key.
  virtual std::string GetKey() const;
  std::string Key() const { return GetKey(); }
  // The animations named, while the model has them (null otherwise).
  TVantrelAnimation* AnimationFromLink() const;
  TVantrelAnimation* AnimationToLink() const;

  virtual std::unique_ptr<TJSONObject> ToJSON() const;
  virtual std::string ToJSONString() const;
  virtual void FromJSON(const TJSONObject& AJSON);
  // Whether the input fires the transition while ACurrent plays.
  virtual bool DispatchInput(const TVantrelAnimation* ACurrent, TVantrelCharacterControllerHotKey AHotKey,
                             TVantrelCharacterControllerStates AStates) const;
  virtual bool DispatchInput(const TVantrelAnimation* ACurrent, const std::string& AVariable,
                             const TValue& AValue) const;
  // Makes the target current, at once or when ACurrent ends its run.
  void Switch(TVantrelAnimation* ACurrent);

  TVantrelAnimationTransitionCollection* Transitions() const;
  TVantrelAnimationController* Controller() const;

 private:
  TVantrelAnimationManager* Manager() const;
  // The stored link while the manager still holds it, else the animation of that name.
  TVantrelAnimation* Resolve(TVantrelAnimation*& ALink, const std::string& AName) const;
  void KeyChanged();
  // The end of a run that a transition waited for (ASender: the skeleton animation).
  void DoFinish(TObject* ASender);

  std::string FName;
  TVantrelAnimationTransitionDetectionKind FDetectionKind = tkHotKeyAndStates;
  TVantrelAnimationTransitionMode FMode = tmSequentially;
  bool FLoop = true;
  TVantrelCharacterControllerHotKey FHotKey = UnknownHotKey;
  TVantrelCharacterControllerStates FStates;
  std::string FVariable;
  std::string FValue;
  std::string FAnimationFrom;
  mutable TVantrelAnimation* FAnimationFromLink = nullptr;
  std::string FAnimationTo;
  mutable TVantrelAnimation* FAnimationToLink = nullptr;
  float FOffsetAnimationFrom = 0;
  float FOffsetAnimationTo = 0;
  float FDuration = 0;
  // Expires with the transition: a finish handler left on a skeleton then does nothing.
  std::shared_ptr<char> FAlive = std::make_shared<char>();
};

// The transitions by key, in collection order.
using TVantrelAnimationTransitionsMap = TDictionary<std::string, std::vector<TVantrelAnimationTransition*>>;

class TVantrelAnimationTransitionCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelAnimationTransition* Items(int AIndex) const {
    return static_cast<TVantrelAnimationTransition*>(TCollection::Items(AIndex));
  }
  TVantrelAnimationTransition* Add() { return static_cast<TVantrelAnimationTransition*>(TCollection::Add()); }
  // The lookup table; null until first built.
  const TVantrelAnimationTransitionsMap* HashMap() const { return FHashMap.get(); }
  TVantrelAnimationTransitionLayer* Layer() const;
  TVantrelAnimationController* Controller() const;

  virtual std::unique_ptr<TJSONValue> ToJSON() const;
  // From an array of transition objects (other elements are skipped).
  virtual void FromJSON(const TJSONValue& AJSON);
  // Builds the lookup table from the transitions, in collection order.
  void UpdateHashMap();
  // The table is made again at the next lookup (every change of a transition's key).
  void InvalidateHashMap() { FHashMapStale = true; }
  // The first transition under ACurrent's key that the input fires.
  bool TryGetTransition(const TVantrelAnimation* ACurrent, TVantrelCharacterControllerHotKey AHotKey,
                        TVantrelCharacterControllerStates AStates, TVantrelAnimationTransition*& ATransition);
  bool TryGetTransition(const TVantrelAnimation* ACurrent, const std::string& AVariable, const TValue& AValue,
                        TVantrelAnimationTransition*& ATransition);

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  bool TryGetFromTable(const std::string& AKey, const std::function<bool(TVantrelAnimationTransition*)>& AFires,
                       TVantrelAnimationTransition*& ATransition);
  std::unique_ptr<TVantrelAnimationTransitionsMap> FHashMap;
  bool FHashMapStale = true;
};

class TVantrelAnimationTransitionLayer : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;
  ~TVantrelAnimationTransitionLayer() override;
  // The name and the transitions; the references are made again.
  void Assign(TPersistent* ASource) override;
  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override { FName = AValue; }

  TVantrelAnimationRefList& Animations() { return FAnimations; }
  TVantrelAnimationTransitionCollection* Transitions() const { return FTransitions.get(); }
  virtual void SetTransitions(TVantrelAnimationTransitionCollection* AValue);
  TVantrelModel* Model() const;
  TVantrelAnimationController* Controller() const;

  // The transitions and the references go.
  virtual void Clear();
  virtual std::unique_ptr<TJSONObject> ToJSON();
  virtual void FromJSON(const TJSONObject& AJSON);
  virtual void DispatchInput(const TVantrelAnimationDispatcher& ADispatcher);
  virtual void DispatchInput(TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates);
  virtual void DispatchInput(const std::string& AVariable, const std::string& AValue);
  virtual void DispatchInput(const std::string& AVariable, const TValue& AValue);
  virtual TVantrelAnimationTransition* AddTransition(const std::string& AName, const std::string& AFrom,
                                                     const std::string& ATo, bool ADoLoop,
                                                     TVantrelCharacterControllerHotKey AHotKey,
                                                     TVantrelCharacterControllerStates AStates,
                                                     TVantrelAnimationTransitionMode AMode);
  virtual TVantrelAnimationTransition* AddTransition(const std::string& AName, const std::string& AFrom,
                                                     const std::string& ATo, bool ADoLoop,
                                                     const std::string& AVariable, const TValue& AValue,
                                                     TVantrelAnimationTransitionMode AMode);
  virtual void DeleteTransition(const std::string& AName);
  virtual void DeleteTransition(const std::string& AFrom, const std::string& ATo);
  // The first transition of that name, in collection order.
  virtual TVantrelAnimationTransition* FindTransition(const std::string& AName) const;
  virtual TVantrelAnimationTransition* FindTransition(const std::string& AFrom, const std::string& ATo) const;

  // The references of the transitions' animations, made anew / added where missing.
  void RebuildAnimationReferences();
  void RequestAnimationReferences();
  // A reference for every animation of the model.
  void AddAllAnimationReferences();

 private:
  // The model's animation manager, null when there is none.
  TVantrelAnimationManager* Manager() const;
  // Forgets the references whose animation the model no longer has.
  void PruneReferences();

  std::string FName;
  TVantrelAnimationRefList FAnimations;
  TObjectPtr<TVantrelAnimationTransitionCollection> FTransitions;
};

class TVantrelAnimationTransitionLayerCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelAnimationTransitionLayer* Items(int AIndex) const {
    return static_cast<TVantrelAnimationTransitionLayer*>(TCollection::Items(AIndex));
  }
  TVantrelAnimationTransitionLayer* Add() { return static_cast<TVantrelAnimationTransitionLayer*>(TCollection::Add()); }
  TVantrelAnimationController* Controller() const;

  virtual std::unique_ptr<TJSONValue> ToJSON() const;
  virtual void FromJSON(const TJSONValue& AJSON);
  virtual void DispatchInput(const TVantrelAnimationDispatcher& ADispatcher);
  virtual void DispatchInput(TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates);
  virtual void DispatchInput(const std::string& AVariable, const std::string& AValue);
  virtual void DispatchInput(const std::string& AVariable, const TValue& AValue);
  // The first layer of exactly that name.
  TVantrelAnimationTransitionLayer* FindLayer(const std::string& AName) const;
};

class TVantrelAnimationController : public TVantrelController {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void AfterConstruction() override;
  // Releases a model it loaded itself.
  void BeforeDestruction() override;
  ~TVantrelAnimationController() override;

  // ---- published ---------------------------------------------------------------------
  // The name; resolving it makes that animation current and starts it.
  virtual void SetDefaultAnimation(const std::string& AValue);
  const std::string& DefaultAnimation() const { return FDefaultAnimation; }
  TVantrelModel* Model() const { return FModel; }
  // A model the controller loaded itself is freed first.
  virtual void SetModel(TVantrelModel* AValue);
  TVantrelAnimationTransitionLayerCollection* Layers() const { return FLayers.get(); }
  virtual void SetLayers(TVantrelAnimationTransitionLayerCollection* AValue);

  // ---- public --------------------------------------------------------------------------
  // The resolved default animation, null when it does not resolve.
  virtual TVantrelAnimation* GetDefaultAnimation();
  virtual TVantrelAnimationManager* GetAnimationManager() const;
  virtual TVantrelAnimation* GetCurrentAnimation() const;
  // The last input that reached a layer with a current animation.
  const TVantrelAnimationDispatcher& DispatchState() const { return FLastDispatch; }
  void SetDispatchState(const TVantrelAnimationDispatcher& AValue) { FLastDispatch = AValue; }
  // Whether the controller loaded its model itself (and owns it).
  bool IsStandaloneModel() const { return FIsStandaloneModel; }

  virtual void DispatchInput(const TVantrelAnimationDispatcher& ADispatcher);
  virtual void DispatchInput(TVantrelCharacterControllerHotKey AHotKey, TVantrelCharacterControllerStates AStates);
  virtual void DispatchInput(const std::string& AVariable, const std::string& AValue);
  virtual void DispatchInput(const std::string& AVariable, const TValue& AValue);
  // The existing layer of that name, or a new one.
  virtual TVantrelAnimationTransitionLayer* AddLayer(const std::string& AName);
  virtual void RemoveLayer(const std::string& AName);
  virtual TVantrelAnimationTransitionLayer* FindLayer(const std::string& AName) const;
  virtual bool LayerExists(const std::string& AName) const;
  // Each forwards to the named layer; null (nothing) without such a layer.
  virtual TVantrelAnimationTransition* AddTransition(const std::string& ALayer, const std::string& AName,
                                                     const std::string& AFrom, const std::string& ATo, bool ADoLoop,
                                                     TVantrelCharacterControllerHotKey AHotKey,
                                                     TVantrelCharacterControllerStates AStates,
                                                     TVantrelAnimationTransitionMode AMode);
  virtual TVantrelAnimationTransition* AddTransition(const std::string& ALayer, const std::string& AName,
                                                     const std::string& AFrom, const std::string& ATo, bool ADoLoop,
                                                     const std::string& AVariable, const TValue& AValue,
                                                     TVantrelAnimationTransitionMode AMode);
  virtual TVantrelAnimationTransition* FindTransition(const std::string& ALayer, const std::string& AName) const;
  virtual TVantrelAnimationTransition* FindTransition(const std::string& ALayer, const std::string& AFrom,
                                                      const std::string& ATo) const;
  virtual void DeleteTransition(const std::string& ALayer, const std::string& AName);
  virtual void DeleteTransition(const std::string& ALayer, const std::string& AFrom, const std::string& ATo);

  // Empties the default animation, the layers, the model link and the dispatch state.
  void Clear();
  virtual std::unique_ptr<TJSONObject> ToJSON();
  // Resolves (or loads, from APackage or the file system) the model the object names, then
  // reads the default animation and the layers. Raises with a message naming what failed.
  virtual void FromJSON(const TJSONObject* AJSON, TVantrelAssetsPackage* APackage);
  // UTF-8 JSON without byte-order mark.
  void SaveToFile(const std::string& AFilename);
  void SaveToStream(TStream* AStream);
  // A text that is not JSON raises SInvalidAnimationControllerJSON and changes nothing.
  void LoadFromFile(const std::string& AFilename, TVantrelAssetsPackage* APackage);
  void LoadFromStream(TStream* AStream, TVantrelAssetsPackage* APackage);

 protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

 private:
  std::string FDefaultAnimation;
  TVantrelAnimation* FDefaultAnimationLink = nullptr;
  TVantrelModel* FModel = nullptr;
  bool FIsStandaloneModel = false;
  TObjectPtr<TVantrelAnimationTransitionLayerCollection> FLayers;
  TVantrelAnimationDispatcher FLastDispatch;
};

void InitializeAnimationController();
void FinalizeAnimationController();

}  // namespace vantrel
