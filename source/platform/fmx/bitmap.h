// TBitmap: the picture type of the platform layer. Pixels are 32-bit BGRA with
// straight alpha, rows packed top-down (pitch = width * 4). Files load from PNG,
// JPEG, BMP, GIF and TIFF (told apart by their data) and save to PNG, JPEG or BMP by
// extension; form files carry a bitmap as its PNG bytes ("Bitmap.PNG = {...}").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fmx/classes.h"
#include "platform/fmx/colors.h"

namespace vantrel {

class TCanvas;

class EBitmapLoadingFailed : public Exception {
 public:
  using Exception::Exception;
};
class EBitmapSavingFailed : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr char SBitmapLoadingFailedNamed[] = "Loading bitmap failed (%s).";
inline constexpr char SBitmapSavingFailed[] = "Saving bitmap failed (%s).";

enum class TMapAccess : uint8_t { Read, Write, ReadWrite };

// Byte memory that comes zeroed from the system: a large block is mapped pages, which take
// no resident memory until something writes them, so a frame-sized bitmap whose pixels are
// partly or never written costs only what is written.
void* AllocateZeroedBytes(size_t ASize);
void FreeZeroedBytes(void* AData, size_t ASize) noexcept;

// An allocator for pixel buffers: memory zeroed as it comes, elements made without arguments
// left as they are. A buffer is therefore made at its size, never grown in place.
template <class T>
struct TZeroedAllocator {
  using value_type = T;
  TZeroedAllocator() noexcept = default;
  template <class U>
  TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t ACount) { return static_cast<T*>(AllocateZeroedBytes(ACount * sizeof(T))); }
  void deallocate(T* AData, size_t ACount) noexcept { FreeZeroedBytes(AData, ACount * sizeof(T)); }
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... A>
  void construct(U* AAt, A&&... AArgs) {
    ::new (static_cast<void*>(AAt)) U(std::forward<A>(AArgs)...);
  }
  template <class U>
  bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
};

// BGRA pixels; TPixelBuffer(n) is n zero bytes.
using TPixelBuffer = std::vector<uint8_t, TZeroedAllocator<uint8_t>>;

// A mapped view of a bitmap's pixels.
struct TBitmapData {
  uint8_t* Data = nullptr;
  int Pitch = 0;
  int Width = 0;
  int Height = 0;
  TMapAccess Access = TMapAccess::Read;

  uint8_t* GetScanline(int AY) const { return Data + static_cast<ptrdiff_t>(AY) * Pitch; }
  // ARGB, as TAlphaColor.
  TAlphaColor GetPixel(int AX, int AY) const;
  void SetPixel(int AX, int AY, TAlphaColor AColor);
};

class TBitmap : public TPersistent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TPersistent::Construct;
  virtual void Construct(int AWidth, int AHeight);
  ~TBitmap() override;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Resizes without keeping the picture (the new pixels are transparent black).
  void SetSize(int AWidth, int AHeight);
  void SetWidth(int AValue) { SetSize(AValue, FHeight); }
  void SetHeight(int AValue) { SetSize(FWidth, AValue); }
  bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }
  float BitmapScale() const { return FBitmapScale; }
  void SetBitmapScale(float AValue) { FBitmapScale = AValue > 0 ? AValue : 1; }

  // Direct access: Data, Pitch; Unmap after writing fires OnChange.
  bool Map(TMapAccess AAccess, TBitmapData& AData);
  void Unmap(TBitmapData& AData);
  const uint8_t* Bits() const { return FPixels.data(); }
  uint8_t* Bits() { return FPixels.data(); }

  // ARGB; out-of-range coordinates read 0 and write nothing.
  TAlphaColor GetPixel(int AX, int AY) const;
  void SetPixel(int AX, int AY, TAlphaColor AColor);
  void Clear(TAlphaColor AColor);
  void FlipVertical();
  void FlipHorizontal();
  // Scales the picture to the new size (bilinear).
  void Resize(int AWidth, int AHeight);

  void Assign(TPersistent* ASource) override;
  void DefineProperties(TFiler& AFiler) override;

  // Raises EBitmapLoadingFailed on an unreadable or unknown file.
  void LoadFromFile(const std::string& AFileName);
  void LoadFromBytes(const uint8_t* AData, size_t ASize);
  void LoadFromBytes(const std::vector<uint8_t>& ABytes) { LoadFromBytes(ABytes.data(), ABytes.size()); }
  // By extension: .png, .jpg/.jpeg, .bmp; raises EBitmapSavingFailed.
  void SaveToFile(const std::string& AFileName) const;
  std::vector<uint8_t> SaveToPngBytes() const;

  // A canvas drawing into this bitmap (made on first use, owned by the bitmap).
  TCanvas* Canvas();
  // The canvas when one was made, else null (makes none).
  TCanvas* ExistingCanvas() const { return FCanvas; }

  std::function<void(TObject*)> OnChange;
  // Fires OnChange.
  void Changed();

 private:
  int FWidth = 0;
  int FHeight = 0;
  float FBitmapScale = 1;
  TPixelBuffer FPixels;  // BGRA
  TCanvas* FCanvas = nullptr;
};

}  // namespace vantrel
