// Image lists.
#include "platform/fmx/img_list.h"

#include <cmath>

#include "platform/fmx/canvas.h"

namespace vantrel {

// The class description is built once, on first call, and publishes Bitmap and Scale as
// properties, with Scale declared as defaulting to 1.
TClass TCustomBitmapItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCustomBitmapItem>("TCustomBitmapItem", "FMX.MultiResBitmap", TCollectionItem::ClassInfo())
          .Property("Bitmap", &TCustomBitmapItem::Bitmap, &TCustomBitmapItem::SetBitmap)
          .Property("Scale", &TCustomBitmapItem::Scale, &TCustomBitmapItem::SetScale).Default(1.0f)
          .Build();
  return LInfo;
}

void TCustomBitmapItem::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  // Each item owns its bitmap from construction until its destructor frees it.
  FBitmap = New<TBitmap>();
}

TCustomBitmapItem::~TCustomBitmapItem() { FreeAndNil(FBitmap); }

// Another bitmap item gives its bitmap content and its scale; any other source goes to the base
// class's Assign.
void TCustomBitmapItem::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TCustomBitmapItem*>(ASource)) {
    FBitmap->Assign(LSource->FBitmap);
    FScale = LSource->FScale;
    return;
  }
  TCollectionItem::Assign(ASource);
}

TClass TMultiResBitmap::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TMultiResBitmap>("TMultiResBitmap", "FMX.MultiResBitmap", TOwnedCollection::ClassInfo()).Build();
  return LInfo;
}

// Returns the item whose scale is nearest AScale, or null for an empty collection. Ties keep the
// earlier item because the test is strict: with scales 1.5, 2 and 0.5 and AScale 1, the distances
// are 0.5, 1 and 0.5, so 1.5 wins.
TCustomBitmapItem* TMultiResBitmap::ItemByScale(float AScale) const {
  TCustomBitmapItem* LBest = nullptr;
  for (int I = 0; I < Count(); ++I) {
    TCustomBitmapItem* LItem = Items(I);
    if (!LBest || std::fabs(LItem->Scale() - AScale) < std::fabs(LBest->Scale() - AScale)) LBest = LItem;
  }
  return LBest;
}

TClass TCustomSourceItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCustomSourceItem>("TCustomSourceItem", "FMX.ImgList", TCollectionItem::ClassInfo())
          .Property("Name", &TCustomSourceItem::Name, &TCustomSourceItem::SetName)
          .Build();
  return LInfo;
}

void TCustomSourceItem::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  // The multi-resolution bitmap is owned by this source item and makes TCustomBitmapItem entries.
  FMultiResBitmap = New<TMultiResBitmap>(this, TCustomBitmapItem::ClassInfo());
}

TCustomSourceItem::~TCustomSourceItem() { FreeAndNil(FMultiResBitmap); }

// A source item copies its name and bitmap items, and its multi-resolution bitmap's Width and
// Height are set from the source's as well.
void TCustomSourceItem::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TCustomSourceItem*>(ASource)) {
    FName = LSource->FName;
    FMultiResBitmap->Assign(LSource->FMultiResBitmap);
    FMultiResBitmap->SetWidth(LSource->FMultiResBitmap->Width());
    FMultiResBitmap->SetHeight(LSource->FMultiResBitmap->Height());
    return;
  }
  TCollectionItem::Assign(ASource);
}

TClass TLayer::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TLayer>("TLayer", "FMX.ImgList", TCollectionItem::ClassInfo())
                                  .Property("Name", &TLayer::Name, &TLayer::SetName)
                                  .Build();
  return LInfo;
}

void TLayer::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  // The layer owns the bounds that pick the part of the source bitmap it draws.
  FSourceRect = New<TBounds>();
}

TLayer::~TLayer() { FreeAndNil(FSourceRect); }

void TLayer::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TLayer*>(ASource)) {
    FName = LSource->FName;
    FSourceRect->Assign(LSource->FSourceRect);
    return;
  }
  TCollectionItem::Assign(ASource);
}

TClass TLayers::ClassInfo() {
  static const TClass LInfo = TClassBuilder<TLayers>("TLayers", "FMX.ImgList", TOwnedCollection::ClassInfo()).Build();
  return LInfo;
}

TClass TCustomDestinationItem::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TCustomDestinationItem>("TCustomDestinationItem", "FMX.ImgList", TCollectionItem::ClassInfo())
          .Build();
  return LInfo;
}

void TCustomDestinationItem::Construct(TCollection* ACollection) {
  TCollectionItem::Construct(ACollection);
  // Each destination owns its layers, and Bitmap draws them in collection order.
  FLayers = New<TLayers>(this, TLayer::ClassInfo());
}

TCustomDestinationItem::~TCustomDestinationItem() { FreeAndNil(FLayers); }

void TCustomDestinationItem::Assign(TPersistent* ASource) {
  if (auto* LSource = dynamic_cast<TCustomDestinationItem*>(ASource)) {
    FLayers->Assign(LSource->FLayers);
    return;
  }
  TCollectionItem::Assign(ASource);
}

TClass TSourceCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TSourceCollection>("TSourceCollection", "FMX.ImgList", TOwnedCollection::ClassInfo()).Build();
  return LInfo;
}

// Matches names with SameText, so the first item whose name matches wins, including among
// duplicates; null when none match.
TCustomSourceItem* TSourceCollection::Find(std::string_view AName) const {
  for (int I = 0; I < Count(); ++I)
    if (SameText(Items(I)->Name(), AName)) return Items(I);
  return nullptr;
}

TClass TDestinationCollection::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TDestinationCollection>("TDestinationCollection", "FMX.ImgList", TOwnedCollection::ClassInfo())
          .Build();
  return LInfo;
}

TClass TImageList::ClassInfo() {
  // The Source and Destination setters copy the given collection into the list's own collections.
  // The objects made in Construct are kept and never replaced.
  static const TClass LInfo = TClassBuilder<TImageList>("TImageList", "FMX.ImgList", TComponent::ClassInfo())
                                  .Property("Source", &TImageList::Source, [](TImageList& L, TSourceCollection* V) {
                                    L.Source()->Assign(V);
                                  })
                                  .Property("Destination", &TImageList::Destination,
                                            [](TImageList& L, TDestinationCollection* V) { L.Destination()->Assign(V); })
                                  .Build();
  return LInfo;
}

void TImageList::Construct(TComponent* AOwner) {
  TComponent::Construct(AOwner);
  FSource = New<TSourceCollection>(this, TCustomSourceItem::ClassInfo());
  FDestination = New<TDestinationCollection>(this, TCustomDestinationItem::ClassInfo());
}

// The cached bitmaps are freed before the collections.
TImageList::~TImageList() {
  FCache.clear();
  FreeAndNil(FDestination);
  FreeAndNil(FSource);
}

// The size is rounded to whole pixels, so 15.6×16 and 16×16.4 both use the 16×16 cache entry. A
// size that rounds to 0 or below, such as 0.4 wide, gives null, as does an index outside
// 0..Count()-1.
TBitmap* TImageList::Bitmap(const TSizeF& ASize, int AIndex) {
  const int LWidth = static_cast<int>(std::lround(ASize.Width()));
  const int LHeight = static_cast<int>(std::lround(ASize.Height()));
  if (AIndex < 0 || AIndex >= Count() || LWidth <= 0 || LHeight <= 0) return nullptr;
  const auto LKey = std::make_pair(AIndex, std::make_pair(LWidth, LHeight));
  auto LIt = FCache.find(LKey);
  if (LIt != FCache.end()) return LIt->second.get();
  // The new bitmap is held by TObjectPtr until the cache takes it over. The returned pointer stays
  // valid until ClearCache removes that entry or the list is destroyed.
  TObjectPtr<TBitmap> LResult(New<TBitmap>(LWidth, LHeight));
  TCanvas* LCanvas = LResult->Canvas();
  // The bitmap is cached whether or not BeginScene succeeds; only the drawing depends on it.
  if (LCanvas->BeginScene()) {
    LCanvas->Clear(TAlphaColors::Null);
    // AIndex selects a destination. Its layers are drawn in order, so later layers land on top. A
    // layer is skipped when its named source is not found, has no items, or has an empty bitmap.
    TLayers* LLayers = FDestination->Items(AIndex)->Layers();
    for (int I = 0; I < LLayers->Count(); ++I) {
      TLayer* LLayer = LLayers->Items(I);
      TCustomSourceItem* LSource = FSource->Find(LLayer->Name());
      // Only the item nearest scale 1 is used, whatever size is asked for.
      TCustomBitmapItem* LItem = LSource ? LSource->MultiResBitmap()->ItemByScale(1) : nullptr;
      if (!LItem || LItem->Bitmap()->IsEmpty()) continue;
      const TBounds& R = *LLayer->SourceRect();
      // The layer's source rectangle is stretched over the whole result at full opacity.
      LCanvas->DrawBitmap(LItem->Bitmap(), TRectF(R.Left(), R.Top(), R.Right(), R.Bottom()),
                          TRectF(0, 0, static_cast<float>(LWidth), static_cast<float>(LHeight)), 1);
    }
    LCanvas->EndScene();
  }
  TBitmap* LBitmap = LResult.get();
  FCache.emplace(LKey, std::move(LResult));
  return LBitmap;
}

// A negative index empties the whole cache. Otherwise, every size cached for that index goes:
// ClearCache(2) drops both (2, 16×16) and (2, 32×32).
void TImageList::ClearCache(int AIndex) {
  if (AIndex < 0) {
    FCache.clear();
    return;
  }
  std::erase_if(FCache, [AIndex](const auto& AEntry) { return AEntry.first.first == AIndex; });
}

}  // namespace vantrel
