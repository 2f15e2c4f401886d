// TCanvas: 2D drawing into a TBitmap, on Cairo. Forms, labels and check boxes paint
// with it; the viewport draws its rendered picture with DrawBitmap. Drawing happens
// between BeginScene and EndScene, which nest; the outermost EndScene puts the
// picture back into the bitmap (which fires its OnChange). The bitmap is taken into a
// drawing surface only at the first drawing of a scene, so a scene that draws nothing
// costs nothing. Text is DejaVu Sans.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fmx/colors.h"
#include "platform/fmx/types.h"
#include "platform/rtl/set.h"
#include "platform/rtl/type_info.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vantrel {

class TBitmap;

enum class TTextAlign : uint8_t { Center, Leading, Trailing };
enum class TFillTextFlag : uint8_t { RightToLeft };
using TFillTextFlags = TSet<TFillTextFlag>;
enum class TStrokeDash : uint8_t { Solid, Dash, Dot, DashDot };
enum class TBrushKind : uint8_t { None, Solid };
enum class TFontStyle : uint8_t { fsBold, fsItalic };
using TFontStyles = TSet<TFontStyle>;

const TEnumTypeInfo* GetTypeInfo(const TTextAlign*);
const TEnumTypeInfo* GetTypeInfo(const TFontStyle*);

struct TBrush {
  TBrushKind Kind = TBrushKind::Solid;
  TAlphaColor Color = TAlphaColors::Black;
};

struct TStrokeBrush {
  TBrushKind Kind = TBrushKind::Solid;
  TAlphaColor Color = TAlphaColors::Black;
  float Thickness = 1;
  TStrokeDash Dash = TStrokeDash::Solid;
};

struct TFont {
  std::string Family = "DejaVu Sans";
  float Size = 12;
  TFontStyles Style;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap* ABitmap);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBitmap* Bitmap() const { return FBitmap; }
  int Width() const;
  int Height() const;

  // False when the bitmap is empty (nothing can be drawn).
  bool BeginScene();
  void EndScene();
  int BeginSceneCount() const { return FBeginSceneCount; }
  // Puts what was drawn so far into the bitmap without ending the scene. A clear with
  // nothing drawn after it is made by the next drawing (or the scene's end), which may
  // replace every pixel and make it needless.
  void Flush();

  // The transform of everything drawn next (row vectors, translation in m31, m32).
  void SetMatrix(const TMatrix& AMatrix);
  const TMatrix& Matrix() const { return FMatrix; }
  // Limits drawing to ARect (in current coordinates) until RestoreState.
  void IntersectClipRect(const TRectF& ARect);
  void SaveState();
  void RestoreState();

  void Clear(TAlphaColor AColor);
  void FillRect(const TRectF& ARect, float AOpacity);
  void DrawRect(const TRectF& ARect, float AOpacity);
  void DrawDashRect(const TRectF& ARect, float AOpacity, TAlphaColor AColor);
  void DrawLine(const TPointF& AFrom, const TPointF& ATo, float AOpacity);
  // ASource (in ABitmap's pixels) scaled into ADest; AHighSpeed picks the nearest pixel.
  void DrawBitmap(TBitmap* ABitmap, const TRectF& ASource, const TRectF& ADest, float AOpacity,
                  bool AHighSpeed = false);
  // AText in the fill colour inside ARect: wrapped at blanks when AWordWrap, aligned
  // horizontally by AHAlign and vertically by AVAlign; lines that do not fit are cut.
  void FillText(const TRectF& ARect, const std::string& AText, bool AWordWrap, float AOpacity,
                TFillTextFlags AFlags, TTextAlign AHAlign, TTextAlign AVAlign = TTextAlign::Center);
  float TextWidth(const std::string& AText);
  float TextHeight(const std::string& AText);

  TBrush Fill;
  TStrokeBrush Stroke;
  TFont Font;

  // One process-wide, re-entrant lock for code that draws from several threads.
  static void Lock() { LockObject().lock(); }
  static void Unlock() { LockObject().unlock(); }
  static std::recursive_mutex& LockObject();
  static int MaxAllowedBitmapSize() { return 16384; }

 private:
  // A clip or a saved state set inside a scene before its first drawing.
  struct TPendingClip {
    TMatrix Matrix;
    TRectF Rect;
  };
  struct TPendingLevel {
    TMatrix MatrixAtSave;
    std::vector<TPendingClip> Clips;
  };

  void ApplyFont();
  void CopyBack();
  void FreeSurface();
  // Sets every pixel (within the clip) to AColor.
  void PaintClear(TAlphaColor AColor);
  cairo_t* Context();  // a measuring context outside scenes
  // The drawing context of the scene, made with its pending states on first use; null
  // outside a scene. AReplacesAll says that the first drawing sets every pixel (a clear):
  // the surface then starts empty instead of as a copy of the bitmap, unless a pending
  // clip keeps part of the bitmap.
  cairo_t* Drawing(bool AReplacesAll = false);
  // Whether ARect under AMatrix covers the whole bitmap.
  bool Covers(const TRectF& ARect, const TMatrix& AMatrix) const;
  // Draws an opaque bitmap that covers the whole canvas, as its first drawing and without
  // scaling, by copying its rows into the bitmap (no surface is made); false when the
  // drawing is not such a one.
  bool CopyOpaque(const TBitmap& ABitmap, const TRectF& ASource, const TRectF& ADest, float AOpacity);
  // Whether a clip set before the first drawing keeps some pixel out.
  bool PendingClip() const;

  TBitmap* FBitmap;
  int FBeginSceneCount = 0;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCairo = nullptr;
  TMatrix FMatrix = TMatrix::Identity;
  // The matrix and the saved states of the scene while it has no surface yet.
  TMatrix FPendingMatrix = TMatrix::Identity;
  std::vector<TPendingLevel> FPendingLevels;
  // A clear asked for before the scene's first drawing, with no clip set: made when the
  // surface is, and left out when that first drawing replaces every pixel anyway.
  bool FHasPendingClear = false;
  TAlphaColor FPendingClear = 0;
  // Every pixel of the bitmap (and of the surface, once made) is known to be opaque (an
  // opaque picture covered it, and every drawing since blends over it): neither the surface
  // nor the scene's end need convert it.
  bool FKnownOpaque = false;
  // The surface was made with a pending clip, keeping part of the bitmap.
  bool FMadeClipped = false;
};

}  // namespace vantrel
