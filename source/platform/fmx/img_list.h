// TImageList: named source pictures (each a multi-resolution bitmap) and destination
// images made of layers that each take a rectangle of a named source. The engine's
// inventory keeps one list per level of detail. Bitmap() composes a destination at a
// size and caches it until ClearCache.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/fmx/bitmap.h"
#include "platform/fmx/controls.h"

namespace vantrel {

// One picture of a multi-resolution bitmap, for one scale.
class TCustomBitmapItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  ~TCustomBitmapItem() override;
  TBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* AValue) { FBitmap->Assign(AValue); }
  float Scale() const { return FScale; }
  void SetScale(float AValue) { FScale = AValue > 0 ? AValue : 1; }
  void Assign(TPersistent* ASource) override;

 private:
  TBitmap* FBitmap = nullptr;
  float FScale = 1;
};

class TMultiResBitmap : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TCustomBitmapItem* Add() { return static_cast<TCustomBitmapItem*>(TCollection::Add()); }
  TCustomBitmapItem* Items(int AIndex) const { return static_cast<TCustomBitmapItem*>(TCollection::Items(AIndex)); }
  // The item whose scale is nearest to AScale (nullptr when empty).
  TCustomBitmapItem* ItemByScale(float AScale) const;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetWidth(int AValue) { FWidth = AValue; }
  void SetHeight(int AValue) { FHeight = AValue; }

 private:
  int FWidth = 0;
  int FHeight = 0;
};

class TCustomSourceItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  ~TCustomSourceItem() override;
  const std::string& Name() const { return FName; }
  void SetName(const std::string& AValue) { FName = AValue; }
  std::string DisplayName() const override { return FName; }
  TMultiResBitmap* MultiResBitmap() const { return FMultiResBitmap; }
  void Assign(TPersistent* ASource) override;

 private:
  std::string FName;
  TMultiResBitmap* FMultiResBitmap = nullptr;
};

class TLayer : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  ~TLayer() override;
  // The source picture this layer takes its rectangle from.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& AValue) { FName = AValue; }
  TBounds* SourceRect() const { return FSourceRect; }
  void Assign(TPersistent* ASource) override;

 private:
  std::string FName;
  TBounds* FSourceRect = nullptr;
};

class TLayers : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TLayer* Add() { return static_cast<TLayer*>(TCollection::Add()); }
  TLayer* Items(int AIndex) const { return static_cast<TLayer*>(TCollection::Items(AIndex)); }
};

class TCustomDestinationItem : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TCollection* ACollection) override;
  ~TCustomDestinationItem() override;
  TLayers* Layers() const { return FLayers; }
  void Assign(TPersistent* ASource) override;

 private:
  TLayers* FLayers = nullptr;
};

class TSourceCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TCustomSourceItem* Add() { return static_cast<TCustomSourceItem*>(TCollection::Add()); }
  TCustomSourceItem* Items(int AIndex) const { return static_cast<TCustomSourceItem*>(TCollection::Items(AIndex)); }
  // Case-insensitive; nullptr when no source has that name.
  TCustomSourceItem* Find(std::string_view AName) const;
};

class TDestinationCollection : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  TCustomDestinationItem* Add() { return static_cast<TCustomDestinationItem*>(TCollection::Add()); }
  TCustomDestinationItem* Items(int AIndex) const {
    return static_cast<TCustomDestinationItem*>(TCollection::Items(AIndex));
  }
};

class TImageList : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }
  void Construct(TComponent* AOwner) override;
  ~TImageList() override;

  TSourceCollection* Source() const { return FSource; }
  TDestinationCollection* Destination() const { return FDestination; }
  int Count() const { return FDestination->Count(); }

  // Destination AIndex composed at ASize (its layers' source rectangles scaled into
  // the picture), made once and cached; nullptr for an index out of range or an
  // empty size.
  TBitmap* Bitmap(const TSizeF& ASize, int AIndex);
  // Drops the cached pictures of destination AIndex, or of all when -1.
  void ClearCache(int AIndex = -1);
  // Applies pending changes at once (the cache is dropped).
  void UpdateImmediately() { ClearCache(-1); }

 private:
  TSourceCollection* FSource = nullptr;
  TDestinationCollection* FDestination = nullptr;
  std::map<std::pair<int, std::pair<int, int>>, TObjectPtr<TBitmap>> FCache;
};

}  // namespace vantrel
