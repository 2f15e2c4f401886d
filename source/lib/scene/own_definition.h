// The definition a camera or a light carries besides the one it shows (Def): the one it
// made for itself. Made under a mesh of a model, it joins that model's cameras or lights
// and is the model's; made anywhere else it is standalone and freed with the control.
#pragma once

#include "lib/defs/def_types.h"
#include "lib/scene/mesh.h"

namespace vantrel {

inline TObjectList<TCameraDef>* ModelDefinitions(TModelDef* AModel, const TCameraDef*) { return AModel->Cameras(); }
inline TObjectList<TLightDef>* ModelDefinitions(TModelDef* AModel, const TLightDef*) { return AModel->Lights(); }

// What a definition holds, into another of its kind (which keeps its owner).
inline void CopyTransformValues(const TTransformDef& AFrom, TTransformDef& ATo) {
  ATo.SetId(AFrom.Id());
  ATo.SetTransform(AFrom.Transform());
  ATo.Properties().Clear();
  for (const auto& LPair : AFrom.Properties()) ATo.Properties().AddOrSetValue(LPair.Key, LPair.Value);
}

inline void CopyDefinitionValues(const TCameraDef& AFrom, TCameraDef& ATo) {
  CopyTransformValues(AFrom, ATo);
  ATo._Type = AFrom._Type;
  ATo.Target = AFrom.Target;
  ATo.FOV = AFrom.FOV;
  ATo.AspectRatio = AFrom.AspectRatio;
  ATo.NearPlane = AFrom.NearPlane;
  ATo.FarPlane = AFrom.FarPlane;
}

inline void CopyDefinitionValues(const TLightDef& AFrom, TLightDef& ATo) {
  CopyTransformValues(AFrom, ATo);
  ATo.LightType = AFrom.LightType;
  ATo.Direction = AFrom.Direction;
  ATo.Diffuse = AFrom.Diffuse;
  ATo.Ambient = AFrom.Ambient;
  ATo.Specular = AFrom.Specular;
  ATo.Intensity = AFrom.Intensity;
  ATo.ConstantAttenuation = AFrom.ConstantAttenuation;
  ATo.LinearAttenuation = AFrom.LinearAttenuation;
  ATo.QuadraticAttenuation = AFrom.QuadraticAttenuation;
  ATo.ScatteringIntensity = AFrom.ScatteringIntensity;
  ATo.ScatteringExposure = AFrom.ScatteringExposure;
  ATo.ScatteringDecay = AFrom.ScatteringDecay;
  ATo.ScatteringDensity = AFrom.ScatteringDensity;
  ATo.SpotCutOff = AFrom.SpotCutOff;
  ATo.SpotExponent = AFrom.SpotExponent;
}

// The set-up after construction: a new definition, owned by the definition of the mesh
// that owns the control when there is one, becomes both ASelfDef and ADef.
template <class TDef>
void MakeOwnDefinition(TComponent* AOwner, TDef*& ADef, TDef*& ASelfDef, bool& AStandalone) {
  TTransformDef* LOwnerDef = nullptr;
  if (auto* LMesh = dynamic_cast<TVantrelMesh*>(AOwner)) LOwnerDef = dynamic_cast<TMeshDef*>(LMesh->Def());
  ASelfDef = new TDef(LOwnerDef);
  AStandalone = ASelfDef->GetModel() == nullptr;
  ADef = ASelfDef;
}

// Before destruction: a standalone own definition is freed, a model's is left to it.
template <class TDef>
void ReleaseOwnDefinition(TDef*& ADef, TDef*& ASelfDef, bool AStandalone) {
  ADef = nullptr;
  if (AStandalone) delete ASelfDef;
  ASelfDef = nullptr;
}

// A copy's definitions once its fields were copied (ADef then holds the source's Def).
// The copy shares the definition the source shows, unless that is the source's own
// standalone one, which the source frees: the copy then shows its own, with the values
// of the source's. An own definition
// the copy made that joined a model leaves the model again and is freed, so that copies
// never add cameras or lights to the model they were copied from.
template <class TDef>
void KeepOwnDefinitionOfCopy(TDef*& ADef, TDef*& ASelfDef, bool& AStandalone, const TDef* ASourceSelfDef,
                             bool ASourceStandalone) {
  if (ASourceStandalone && ASourceSelfDef && ADef == ASourceSelfDef) {
    if (ASelfDef) CopyDefinitionValues(*ASourceSelfDef, *ASelfDef);
    ADef = ASelfDef;
    return;
  }
  if (AStandalone || !ASelfDef || ASelfDef == ADef) return;
  if (TModelDef* LModel = ASelfDef->GetModel())
    if (TObjectList<TDef>* LList = ModelDefinitions(LModel, ASelfDef); LList && LList->IndexOf(ASelfDef) >= 0) {
      const bool LFreed = LList->OwnsObjects();
      LList->Remove(ASelfDef);
      if (!LFreed) delete ASelfDef;
      ASelfDef = nullptr;
      return;
    }
  // Not in its model's list after all: it is the copy's to free.
  AStandalone = true;
}

}  // namespace vantrel
