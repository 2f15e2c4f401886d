// The settings the material kinds stream beyond the default source's: each kind publishes
// the switches and pictures of the default pair that matter to it.
#pragma once

#include <initializer_list>

#include "lib/materials/default.h"
#include "lib/materials/default_nodes.h"
#include "platform/rtl/class_registry.h"

namespace vantrel {

// The defines a kind puts into a builder it has just made.
inline void AddBuilderDefines(TVantrelNodeBuilder* ABuilder, std::initializer_list<const char*> ADefines) {
  if (!ABuilder) return;
  for (const char* LDefine : ADefines) ABuilder->AddDefine(LDefine);
}

// UseLighting, UseSpecular.
template <class T>
TClassBuilder<T>& PublishLightingSwitches(TClassBuilder<T>& B) {
  return B.Property("UseLighting", &T::UseLighting, &T::SetUseLighting)
      .Property("UseSpecular", &T::UseSpecular, &T::SetUseSpecular);
}

// UseTexturing, UseTexture0.
template <class T>
TClassBuilder<T>& PublishTextureSwitches(TClassBuilder<T>& B) {
  return B.Property("UseTexturing", &T::UseTexturing, &T::SetUseTexturing)
      .Property("UseTexture0", &T::UseTexture0, &T::SetUseTexture0);
}

// A picture of the bitmap pool: never written (the picture travels in the pool).
template <class T, class TGet, class TSet>
TClassBuilder<T>& PublishPicture(TClassBuilder<T>& B, const char* AName, TGet AGetter, TSet ASetter) {
  return B.Property(AName, AGetter, ASetter).Stored(false);
}

// The displacement vector's components: DisplacementX, Y, Z and Dir (w).
template <class T>
TClassBuilder<T>& PublishDisplacement(TClassBuilder<T>& B) {
  const char* const LNames[] = {"DisplacementX", "DisplacementY", "DisplacementZ", "DisplacementDir"};
  for (int I = 0; I < 4; ++I)
    B.Property(
        LNames[I], [I](const T& A) { return A.GetDisplacementValue(I); },
        [I](T& A, float V) { A.SetDisplacementValue(I, V); });
  return B;
}

// Lambert, Phong and Blinn-Phong: the lighting and texture switches, vertex colour,
// colour clipping and the base picture.
template <class T>
TClassBuilder<T>& PublishBaseKindSettings(TClassBuilder<T>& B) {
  PublishTextureSwitches(PublishLightingSwitches(B))
      .Property("UseVertexColor", &T::UseVertexColor, &T::SetUseVertexColor)
      .Property("UseColorClipping", &T::UseColorClipping, &T::SetUseColorClipping);
  return PublishPicture(B, "Texture", &T::Texture, &T::SetTexture);
}

}  // namespace vantrel
