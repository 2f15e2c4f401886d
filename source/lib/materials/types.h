// The texture slots of a material, held twice: the bitmap pool of the material source owns
// the pictures with their sampler and format settings and streams them; the texture pool
// of the material mirrors it entry for entry, referring to the GPU textures of those
// pictures. An entry's name is the name of its sampler uniform in the generated shaders.
// Also here: the shadow methods and the pool names of the material channels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/context/texturing.h"
#include "lib/defs/def_types.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/types.h"

namespace vantrel {

class TCustomDef;
class TVantrelTextureBitmap;

enum class TVantrelShadowMethod : uint8_t { ShadowMapping, VarianceShadowMapping };

// The pool entry name of every material channel, by channel ordinal.
inline constexpr const char* ColorChannelTextureNames[] = {
    "Texture0",          "AmbientTexture",   "EmissiveTexture",  "SpecularMapTexture",      "NormalMapTexture",
    "OpacityTexture",    "ReflectionTexture", "RefractionTexture", "EnvironmentTexture",    "LightMap",
    "DisplacementMapTexture", "MetalnessTexture", "RoughnessTexture", "AmbientOcclusionTexture", "HeightMap",
    "POMTexture",        "DepthTexture",     "UserTexture"};
static_assert(std::size(ColorChannelTextureNames) == size_t(TColorChannelDef::UserSpecific) + 1);

// Published types of the enumerations the material properties and pool entries stream.
const TEnumTypeInfo* GetTypeInfo(const TVantrelShadowMethod*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelShadingModel*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelTonemapping*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelTextureKind*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelTextureWrap*);
const TEnumTypeInfo* GetTypeInfo(const TVantrelTextureDataType*);
const TEnumTypeInfo* GetTypeInfo(const TPixelFormatEx*);
const TEnumTypeInfo* GetTypeInfo(const TContextShaderKind*);
const TEnumTypeInfo* GetTypeInfo(const TTextureFilter*);

// The settings both kinds of entry carry besides name, tiling and picture.
struct TVantrelTextureSettings {
  // Supplied at draw time by a render pass, not by the entry.
  bool IsDynamic = false;
  // Keeps its own sampler when the pool is declared as an array.
  bool IgnoreInArray = false;
  TContextShaderKind ShaderKind = TContextShaderKind::PixelShader;
  TVantrelTextureKind TextureKind = TVantrelTextureKind::Texture2D;
  TPixelFormatEx InternalFormat = TPixelFormatEx::None;
  TPixelFormatEx Format = TPixelFormatEx::None;
  TVantrelTextureDataType DataType = dtByte;
  // S, T and R.
  TVantrelTextureWrap Wrapping[3] = {TVantrelTextureWrap::Clamp, TVantrelTextureWrap::Clamp,
                                     TVantrelTextureWrap::Clamp};
  // Minification, magnification.
  TTextureFilter MinMagFilter[2] = {TTextureFilter::Linear, TTextureFilter::Linear};
  TAlphaColorF BorderColor{0, 0, 0, 0};
};

// ---------------------------------------------------------------------------------------
// The material's side: settings and a reference to a GPU texture it does not own.

class TVantrelTexturePoolEntry : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;
  const TPointF& Tiling() const { return FTiling; }
  void SetTiling(const TPointF& AValue) { FTiling = AValue; }
  TTexture* Texture() const { return FTexture; }
  void SetTexture(TTexture* AValue) { FTexture = AValue; }
  bool IsDynamic() const { return FSettings.IsDynamic; }
  void SetIsDynamic(bool AValue) { FSettings.IsDynamic = AValue; }
  bool IgnoreInArray() const { return FSettings.IgnoreInArray; }
  void SetIgnoreInArray(bool AValue) { FSettings.IgnoreInArray = AValue; }
  TContextShaderKind ShaderKind() const { return FSettings.ShaderKind; }
  void SetShaderKind(TContextShaderKind AValue) { FSettings.ShaderKind = AValue; }
  TVantrelTextureKind TextureKind() const { return FSettings.TextureKind; }
  const TVantrelTextureSettings& Settings() const { return FSettings; }

  virtual TAlphaColor GetBorderColor() const { return FSettings.BorderColor.ToAlphaColor(); }
  virtual void SetBorderColor(TAlphaColor AValue) { FSettings.BorderColor = TAlphaColorF::Create(AValue); }
  // Kind, internal format, format and data type; nothing else.
  virtual void SetPixelFormat(TVantrelTextureKind ATextureKind, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                              TVantrelTextureDataType ADataType);

 protected:
  // To another texture entry: name, tiling, texture reference and every setting.
  void AssignTo(TPersistent* ADest) override;

  std::string FName;
  TPointF FTiling{1, 1};
  TTexture* FTexture = nullptr;
  TVantrelTextureSettings FSettings;

  friend class TVantrelBitmapPoolEntry;
};

class TVantrelTexturePool : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelTexturePoolEntry* Items(int AIndex) const {
    return static_cast<TVantrelTexturePoolEntry*>(TCollection::Items(AIndex));
  }
  TVantrelTexturePoolEntry* Add() { return static_cast<TVantrelTexturePoolEntry*>(TCollection::Add()); }
  // Declared to the shaders as one sampler array "PoolTexture" (the entries that are
  // neither dynamic nor ignored in arrays) instead of a sampler per entry.
  bool DeclareAsArray() const { return FDeclareAsArray; }
  void SetDeclareAsArray(bool AValue) { FDeclareAsArray = AValue; }
  // The first entry holding ATexture; -1 when none (also for null).
  int IndexOfTexture(const TTexture* ATexture) const;

 private:
  bool FDeclareAsArray = false;
};

// ---------------------------------------------------------------------------------------
// The source's side: an owned picture with its settings, streamed with the form.

class TVantrelBitmapPoolEntry : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  // Defaults, the picture in those formats, then the pool's update with the new entry.
  void Construct(TCollection* ACollection) override;
  void BeforeDestruction() override;

  std::string DisplayName() const override { return FName; }
  void SetDisplayName(const std::string& AValue) override;
  const TPointF& Tiling() const { return FTiling; }
  virtual void SetTiling(const TPointF& AValue);
  float GetTilingValue(int AIndex) const { return AIndex == 0 ? FTiling.X : FTiling.Y; }
  virtual void SetTilingValue(int AIndex, float AValue);
  TVantrelTextureBitmap* Bitmap() const { return FBitmap; }
  // Copies the picture (and settings, unless protected) into the entry's own bitmap.
  virtual void SetBitmap(TBitmap* AValue);

  bool IsDynamic() const { return FSettings.IsDynamic; }
  void SetIsDynamic(bool AValue) { FSettings.IsDynamic = AValue; }
  bool IgnoreInArray() const { return FSettings.IgnoreInArray; }
  void SetIgnoreInArray(bool AValue) { FSettings.IgnoreInArray = AValue; }
  TContextShaderKind ShaderKind() const { return FSettings.ShaderKind; }
  void SetShaderKind(TContextShaderKind AValue) { FSettings.ShaderKind = AValue; }
  bool ProtectFormatSettings() const { return FProtectFormatSettings; }
  void SetProtectFormatSettings(bool AValue) { FProtectFormatSettings = AValue; }
  const TVantrelTextureSettings& Settings() const { return FSettings; }

  TVantrelTextureKind TextureKind() const { return FSettings.TextureKind; }
  virtual void SetTextureKind(TVantrelTextureKind AValue);
  TPixelFormatEx Format() const { return FSettings.Format; }
  virtual void SetFormat(TPixelFormatEx AValue);
  TPixelFormatEx InternalFormat() const { return FSettings.InternalFormat; }
  virtual void SetInternalFormat(TPixelFormatEx AValue);
  TVantrelTextureDataType DataType() const { return FSettings.DataType; }
  virtual void SetDataType(TVantrelTextureDataType AValue);
  TVantrelTextureWrap WrapS() const { return FSettings.Wrapping[0]; }
  virtual void SetWrapS(TVantrelTextureWrap AValue);
  TVantrelTextureWrap WrapT() const { return FSettings.Wrapping[1]; }
  virtual void SetWrapT(TVantrelTextureWrap AValue);
  TVantrelTextureWrap WrapR() const { return FSettings.Wrapping[2]; }
  virtual void SetWrapR(TVantrelTextureWrap AValue);
  TTextureFilter MinFilter() const { return FSettings.MinMagFilter[0]; }
  virtual void SetMinFilter(TTextureFilter AValue);
  TTextureFilter MagFilter() const { return FSettings.MinMagFilter[1]; }
  virtual void SetMagFilter(TTextureFilter AValue);
  TAlphaColor BorderColor() const { return FSettings.BorderColor.ToAlphaColor(); }
  virtual void SetBorderColor(TAlphaColor AValue);

  // The pool's update with this entry as sender (when the entry is in a bitmap pool and
  // the pool has a handler).
  virtual void Changed();
  // Nothing at this level.
  virtual void LoadFromDefinition(TCustomDef* ADef);
  // Tiling, flags, destination and the sampler settings into a texture definition.
  virtual void StoreToDefinition(TCustomDef* ADef);
  virtual void GetPixelFormat(TPixelFormatEx& AComps, TPixelFormatEx& AFormat, TVantrelTextureDataType& ADataType) const;
  // Nothing when the picture is not empty and the three formats are the current ones;
  // otherwise stores all five, gives them to the picture and Changed.
  virtual void SetPixelFormat(TVantrelTextureKind ATextureKind, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                              TVantrelTextureDataType ADataType, bool AProtectFormatSettings);
  // The same test and stores, without touching the picture and without Changed.
  virtual void SetPixelFormatNoUpdate(TVantrelTextureKind ATextureKind, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                                      TVantrelTextureDataType ADataType, bool AProtectFormatSettings);

  // Wraps and filters given to the picture without Changed. With one wrap the picture's R
  // wrap follows for 3D, image 3D and 2D array kinds; with three (and in
  // SetExtendedProperties) only for 3D and image 3D.
  void SetTextureWrapping(TVantrelTextureWrap AWrap);
  void SetTextureWrapping(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT, TVantrelTextureWrap AWrapR);
  void SetTextureMinMagFilter(TTextureFilter AMin, TTextureFilter AMag);
  void SetExtendedProperties(TVantrelTextureWrap AWrapS, TVantrelTextureWrap AWrapT, TVantrelTextureWrap AWrapR,
                             TTextureFilter AMin, TTextureFilter AMag, TAlphaColor ABorder, TTextureStyles AStyles);

 protected:
  // To a texture entry: name, tiling, settings and the picture's GPU texture; to another
  // bitmap entry: name, tiling, the picture (copied), settings and format protection.
  void AssignTo(TPersistent* ADest) override;
  // The picture in the entry's kind and formats.
  void ApplyFormatToBitmap();

  std::string FName;
  TPointF FTiling{1, 1};
  TVantrelTextureBitmap* FBitmap = nullptr;
  TVantrelTextureSettings FSettings;
  bool FProtectFormatSettings = false;
};

class TVantrelBitmapPool : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelBitmapPoolEntry* Items(int AIndex) const {
    return static_cast<TVantrelBitmapPoolEntry*>(TCollection::Items(AIndex));
  }
  TVantrelBitmapPoolEntry* Add() { return static_cast<TVantrelBitmapPoolEntry*>(TCollection::Add()); }
  bool DeclareAsArray() const { return FDeclareAsArray; }
  void SetDeclareAsArray(bool AValue) { FDeclareAsArray = AValue; }
  // Called with the entry that changed (or was added); set by the owning source.
  TNotifyEvent OnUpdate;
  // Called with an entry about to leave the pool, while its picture and GPU texture still
  // exist: whoever refers to that texture lets go of it first.
  std::function<void(TVantrelBitmapPoolEntry*)> OnRemoving;
  // OnUpdate with ASender when it is set.
  void DoUpdate(TObject* ASender) {
    if (OnUpdate) OnUpdate(ASender);
  }

 protected:
  void Notify(TCollectionItem* AItem, TCollectionNotification AAction) override;

 private:
  bool FDeclareAsArray = false;
};

}  // namespace vantrel
