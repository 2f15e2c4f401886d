// The Cairo canvas.
#include "platform/fmx/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/fmx/bitmap.h"

namespace vantrel {

namespace {

// The number of pixels with full alpha at the start of the straight BGRA bytes AP (at most
// ACount): whole blocks are looked at together, so a rendered frame, opaque all over, is
// passed at memory speed.
int OpaqueRun(const uint8_t* AP, int ACount) {
  constexpr uint32_t KAlpha = 0xFF000000u;
  constexpr int KBlock = 16;
  int I = 0;
  for (; I + KBlock <= ACount; I += KBlock) {
    uint32_t LAll = KAlpha;
    for (int J = 0; J < KBlock; ++J) {
      uint32_t LPixel;
      std::memcpy(&LPixel, AP + static_cast<size_t>(I + J) * 4, 4);
      LAll &= LPixel;
    }
    if ((LAll & KAlpha) != KAlpha) break;
  }
  while (I < ACount && AP[static_cast<size_t>(I) * 4 + 3] == 255) ++I;
  return I;
}

bool AllOpaque(const uint8_t* AP, int AWidth, int AHeight) {
  for (int Y = 0; Y < AHeight; ++Y)
    if (OpaqueRun(AP + static_cast<size_t>(Y) * AWidth * 4, AWidth) != AWidth) return false;
  return true;
}

// Straight BGRA bytes <-> Cairo's premultiplied ARGB32 (the same byte order on
// little-endian machines). Opaque pixels (most of a rendered frame) are the same in both
// forms: runs of them are copied, or left where they are when the conversion is in place.
template <class TConvert>
void ConvertRows(const uint8_t* ASource, int ASourceStride, uint8_t* ADest, int ADestStride, int AWidth, int AHeight,
                 TConvert&& AConvert) {
  for (int Y = 0; Y < AHeight; ++Y) {
    const uint8_t* S = ASource + static_cast<size_t>(Y) * ASourceStride;
    uint8_t* D = ADest + static_cast<size_t>(Y) * ADestStride;
    for (int X = 0; X < AWidth;) {
      const int LRun = OpaqueRun(S + static_cast<size_t>(X) * 4, AWidth - X);
      if (LRun > 0) {
        if (S != D) std::memcpy(D + static_cast<size_t>(X) * 4, S + static_cast<size_t>(X) * 4, static_cast<size_t>(LRun) * 4);
        X += LRun;
        continue;
      }
      AConvert(S + static_cast<size_t>(X) * 4, D + static_cast<size_t>(X) * 4);
      ++X;
    }
  }
}

void Premultiply(const uint8_t* ASource, uint8_t* ADest, int AWidth, int AHeight, int ADestStride) {
  ConvertRows(ASource, AWidth * 4, ADest, ADestStride, AWidth, AHeight, [](const uint8_t* S, uint8_t* D) {
    const unsigned A = S[3];
    D[0] = static_cast<uint8_t>((S[0] * A + 127) / 255);
    D[1] = static_cast<uint8_t>((S[1] * A + 127) / 255);
    D[2] = static_cast<uint8_t>((S[2] * A + 127) / 255);
    D[3] = static_cast<uint8_t>(A);
  });
}

void Unpremultiply(const uint8_t* ASource, int ASourceStride, uint8_t* ADest, int AWidth, int AHeight) {
  ConvertRows(ASource, ASourceStride, ADest, AWidth * 4, AWidth, AHeight, [](const uint8_t* S, uint8_t* D) {
    const unsigned A = S[3];
    if (A == 0) {
      D[0] = D[1] = D[2] = D[3] = 0;
      return;
    }
    D[0] = static_cast<uint8_t>(std::min(255u, (S[0] * 255 + A / 2) / A));
    D[1] = static_cast<uint8_t>(std::min(255u, (S[1] * 255 + A / 2) / A));
    D[2] = static_cast<uint8_t>(std::min(255u, (S[2] * 255 + A / 2) / A));
    D[3] = static_cast<uint8_t>(A);
  });
}

cairo_surface_t* SurfaceOf(const TBitmap& ABitmap) {
  cairo_surface_t* LSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ABitmap.Width(), ABitmap.Height());
  cairo_surface_flush(LSurface);
  Premultiply(ABitmap.Bits(), cairo_image_surface_get_data(LSurface), ABitmap.Width(), ABitmap.Height(),
              cairo_image_surface_get_stride(LSurface));
  cairo_surface_mark_dirty(LSurface);
  return LSurface;
}

// A source surface for drawing ABitmap: an opaque bitmap (a rendered frame) is already in
// Cairo's form, straight and premultiplied being the same at full alpha, so Cairo reads its
// pixels where they are, as a surface without alpha (which Cairo copies instead of blending);
// any other is copied and premultiplied. AOpaque tells which it was.
cairo_surface_t* SourceSurfaceOf(TBitmap& ABitmap, bool& AOpaque) {
  const int LStride = ABitmap.Width() * 4;
  AOpaque = LStride == cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, ABitmap.Width()) &&
            AllOpaque(ABitmap.Bits(), ABitmap.Width(), ABitmap.Height());
  if (!AOpaque) return SurfaceOf(ABitmap);
  return cairo_image_surface_create_for_data(ABitmap.Bits(), CAIRO_FORMAT_RGB24, ABitmap.Width(), ABitmap.Height(),
                                             LStride);
}

cairo_surface_t* CopyOf(cairo_surface_t* ASurface) {
  cairo_surface_flush(ASurface);
  const int W = cairo_image_surface_get_width(ASurface), H = cairo_image_surface_get_height(ASurface);
  cairo_surface_t* LCopy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_surface_flush(LCopy);
  for (int Y = 0; Y < H; ++Y)
    std::memcpy(cairo_image_surface_get_data(LCopy) + static_cast<size_t>(Y) * cairo_image_surface_get_stride(LCopy),
                cairo_image_surface_get_data(ASurface) + static_cast<size_t>(Y) * cairo_image_surface_get_stride(ASurface),
                static_cast<size_t>(W) * 4);
  cairo_surface_mark_dirty(LCopy);
  return LCopy;
}

void SetColor(cairo_t* ACairo, TAlphaColor AColor, float AOpacity) {
  cairo_set_source_rgba(ACairo, RedOf(AColor) / 255.0, GreenOf(AColor) / 255.0, BlueOf(AColor) / 255.0,
                        AlphaOf(AColor) / 255.0 * std::clamp(AOpacity, 0.0f, 1.0f));
}

// Splits AText into the lines FillText draws: at line breaks, and at blanks where a
// line would grow wider than AWidth.
std::vector<std::string> BreakLines(cairo_t* ACairo, const std::string& AText, bool AWordWrap, double AWidth) {
  std::vector<std::string> LLines;
  size_t LStart = 0;
  for (;;) {
    size_t LEnd = AText.find('\n', LStart);
    std::string LParagraph = AText.substr(LStart, LEnd == std::string::npos ? std::string::npos : LEnd - LStart);
    if (!LParagraph.empty() && LParagraph.back() == '\r') LParagraph.pop_back();
    if (!AWordWrap) {
      LLines.push_back(LParagraph);
    } else {
      std::string LLine;
      size_t LPos = 0;
      while (LPos <= LParagraph.size()) {
        size_t LBlank = LParagraph.find(' ', LPos);
        if (LBlank == std::string::npos) LBlank = LParagraph.size();
        const std::string LWord = LParagraph.substr(LPos, LBlank - LPos);
        const std::string LCandidate = LLine.empty() ? LWord : LLine + " " + LWord;
        cairo_text_extents_t LExtents;
        cairo_text_extents(ACairo, LCandidate.c_str(), &LExtents);
        if (!LLine.empty() && LExtents.x_advance > AWidth) {
          LLines.push_back(LLine);
          LLine = LWord;
        } else {
          LLine = LCandidate;
        }
        LPos = LBlank + 1;
      }
      LLines.push_back(LLine);
    }
    if (LEnd == std::string::npos) break;
    LStart = LEnd + 1;
  }
  return LLines;
}

}  // namespace

const TEnumTypeInfo* GetTypeInfo(const TTextAlign*) {
  static const TEnumTypeInfo LInfo("TTextAlign", {"Center", "Leading", "Trailing"}, sizeof(TTextAlign));
  return &LInfo;
}

const TEnumTypeInfo* GetTypeInfo(const TFontStyle*) {
  static const TEnumTypeInfo LInfo("TFontStyle", {"fsBold", "fsItalic"}, sizeof(TFontStyle));
  return &LInfo;
}

TCanvas::TCanvas(TBitmap* ABitmap) : FBitmap(ABitmap) {}

TCanvas::~TCanvas() { FreeSurface(); }

int TCanvas::Width() const { return FBitmap->Width(); }
int TCanvas::Height() const { return FBitmap->Height(); }

std::recursive_mutex& TCanvas::LockObject() {
  static std::recursive_mutex LLock;
  return LLock;
}

bool TCanvas::BeginScene() {
  if (FBeginSceneCount == 0) {
    if (FBitmap->IsEmpty()) return false;
    // The drawing surface is made by the first drawing of the scene: a scene that draws
    // nothing (a frame tick's bracket) costs no copy of the bitmap either way.
    FreeSurface();
    FMatrix = TMatrix::Identity;
    FPendingMatrix = TMatrix::Identity;
    FPendingLevels.assign(1, {});
    FHasPendingClear = false;
    FKnownOpaque = false;
  }
  ++FBeginSceneCount;
  return true;
}

void TCanvas::FreeSurface() {
  if (FCairo) cairo_destroy(FCairo);
  if (FSurface) cairo_surface_destroy(FSurface);
  FCairo = nullptr;
  FSurface = nullptr;
}

cairo_t* TCanvas::Drawing(bool AReplacesAll) {
  if (FCairo || FBeginSceneCount == 0) return FCairo;
  const bool LClipped = PendingClip();
  // The scene draws on the bitmap's own pixels, premultiplied while it lasts (a first drawing
  // that replaces them all need not convert them): no frame-sized surface is made and copied
  // back at every paint.
  const int W = FBitmap->Width(), H = FBitmap->Height();
  // A pending clear replaces the bitmap's pixels too (it was asked for with no clip set).
  // A first drawing that replaces every pixel leaves it out, unless a clip keeps some.
  const bool LKeeps = !AReplacesAll || LClipped;
  const bool LClear = FHasPendingClear && LKeeps;
  FHasPendingClear = false;
  FMadeClipped = LClipped;
  // Pixels known to be opaque are the same in both forms.
  if (LKeeps && !LClear && !FKnownOpaque) Premultiply(FBitmap->Bits(), FBitmap->Bits(), W, H, W * 4);
  if (!LKeeps) FKnownOpaque = false;
  FSurface = cairo_image_surface_create_for_data(FBitmap->Bits(), CAIRO_FORMAT_ARGB32, W, H, W * 4);
  FCairo = cairo_create(FSurface);
  if (LClear) {
    PaintClear(FPendingClear);
    FKnownOpaque = AlphaOf(FPendingClear) == 255;
  }
  // The states set before the first drawing, as if the surface had been there.
  const auto SetCairoMatrix = [this](const TMatrix& M) {
    cairo_matrix_t L;
    cairo_matrix_init(&L, M.m11, M.m12, M.m21, M.m22, M.m31, M.m32);
    cairo_set_matrix(FCairo, &L);
  };
  for (size_t I = 0; I < FPendingLevels.size(); ++I) {
    for (const TPendingClip& C : FPendingLevels[I].Clips) {
      SetCairoMatrix(C.Matrix);
      cairo_rectangle(FCairo, C.Rect.Left, C.Rect.Top, C.Rect.Width(), C.Rect.Height());
      cairo_clip(FCairo);
    }
    if (I + 1 < FPendingLevels.size()) {
      SetCairoMatrix(FPendingLevels[I + 1].MatrixAtSave);
      cairo_save(FCairo);
    }
  }
  SetCairoMatrix(FPendingMatrix);
  FPendingLevels.clear();
  return FCairo;
}

void TCanvas::CopyBack() {
  cairo_surface_flush(FSurface);
  // Opaque pixels are the same in both forms.
  if (FKnownOpaque) return;
  Unpremultiply(FBitmap->Bits(), FBitmap->Width() * 4, FBitmap->Bits(), FBitmap->Width(), FBitmap->Height());
}

void TCanvas::Flush() {
  // The drawing so far is in the bitmap's memory (in the premultiplied form until the scene
  // ends: the same bytes for opaque pixels). A clear that nothing has been drawn after stays
  // pending: it still comes before the next drawing, which may cover every pixel anyway.
  if (FBeginSceneCount > 0 && FSurface) cairo_surface_flush(FSurface);
}

void TCanvas::EndScene() {
  if (FBeginSceneCount == 0) return;
  if (FBeginSceneCount == 1 && FHasPendingClear) Drawing();
  if (--FBeginSceneCount > 0) return;
  if (FSurface) CopyBack();
  FreeSurface();
  FPendingLevels.clear();
  FBitmap->Changed();
}

cairo_t* TCanvas::Context() {
  if (FCairo) return FCairo;
  // Measuring outside a scene: a scratch context.
  static thread_local cairo_surface_t* LScratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  static thread_local cairo_t* LContext = cairo_create(LScratch);
  return LContext;
}

void TCanvas::SetMatrix(const TMatrix& AMatrix) {
  FMatrix = AMatrix;
  FPendingMatrix = AMatrix;
  if (!FCairo) return;
  cairo_matrix_t LMatrix;
  cairo_matrix_init(&LMatrix, AMatrix.m11, AMatrix.m12, AMatrix.m21, AMatrix.m22, AMatrix.m31, AMatrix.m32);
  cairo_set_matrix(FCairo, &LMatrix);
}

void TCanvas::IntersectClipRect(const TRectF& ARect) {
  if (!FCairo) {
    if (!FPendingLevels.empty()) FPendingLevels.back().Clips.push_back({FPendingMatrix, ARect});
    return;
  }
  cairo_rectangle(FCairo, ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
  cairo_clip(FCairo);
}

void TCanvas::SaveState() {
  if (FCairo)
    cairo_save(FCairo);
  else if (!FPendingLevels.empty())
    FPendingLevels.push_back({FPendingMatrix, {}});
}

void TCanvas::RestoreState() {
  if (FCairo) {
    cairo_restore(FCairo);
  } else if (FPendingLevels.size() > 1) {
    // As cairo's restore: the matrix of the save comes back, the clips since go.
    FPendingMatrix = FPendingLevels.back().MatrixAtSave;
    FPendingLevels.pop_back();
  }
}

void TCanvas::Clear(TAlphaColor AColor) {
  if (!FCairo && FBeginSceneCount > 0 && !PendingClip()) {
    // Made with the surface: a first drawing that covers every pixel makes it needless.
    FHasPendingClear = true;
    FPendingClear = AColor;
    return;
  }
  if (!Drawing(true)) return;
  FKnownOpaque = false;
  PaintClear(AColor);
}

void TCanvas::PaintClear(TAlphaColor AColor) {
  cairo_save(FCairo);
  cairo_identity_matrix(FCairo);
  cairo_set_operator(FCairo, CAIRO_OPERATOR_SOURCE);
  SetColor(FCairo, AColor, 1);
  cairo_paint(FCairo);
  cairo_restore(FCairo);
}

void TCanvas::FillRect(const TRectF& ARect, float AOpacity) {
  if (Fill.Kind == TBrushKind::None || !Drawing()) return;
  SetColor(FCairo, Fill.Color, AOpacity);
  cairo_rectangle(FCairo, ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
  cairo_fill(FCairo);
}

void TCanvas::DrawRect(const TRectF& ARect, float AOpacity) {
  if (Stroke.Kind == TBrushKind::None || !Drawing()) return;
  cairo_save(FCairo);
  SetColor(FCairo, Stroke.Color, AOpacity);
  cairo_set_line_width(FCairo, Stroke.Thickness);
  const double LHalf = Stroke.Thickness / 2;
  static const double CDash[] = {3, 3};
  static const double CDot[] = {1, 2};
  static const double CDashDot[] = {3, 2, 1, 2};
  switch (Stroke.Dash) {
    case TStrokeDash::Solid:
      break;
    case TStrokeDash::Dash:
      cairo_set_dash(FCairo, CDash, 2, 0);
      break;
    case TStrokeDash::Dot:
      cairo_set_dash(FCairo, CDot, 2, 0);
      break;
    case TStrokeDash::DashDot:
      cairo_set_dash(FCairo, CDashDot, 4, 0);
      break;
  }
  cairo_rectangle(FCairo, ARect.Left + LHalf, ARect.Top + LHalf, ARect.Width() - Stroke.Thickness,
                  ARect.Height() - Stroke.Thickness);
  cairo_stroke(FCairo);
  cairo_restore(FCairo);
}

void TCanvas::DrawDashRect(const TRectF& ARect, float AOpacity, TAlphaColor AColor) {
  const TStrokeBrush LSaved = Stroke;
  Stroke.Kind = TBrushKind::Solid;
  Stroke.Color = AColor;
  Stroke.Dash = TStrokeDash::Dash;
  DrawRect(ARect, AOpacity);
  Stroke = LSaved;
}

void TCanvas::DrawLine(const TPointF& AFrom, const TPointF& ATo, float AOpacity) {
  if (Stroke.Kind == TBrushKind::None || !Drawing()) return;
  SetColor(FCairo, Stroke.Color, AOpacity);
  cairo_set_line_width(FCairo, Stroke.Thickness);
  cairo_move_to(FCairo, AFrom.X, AFrom.Y);
  cairo_line_to(FCairo, ATo.X, ATo.Y);
  cairo_stroke(FCairo);
}

bool TCanvas::Covers(const TRectF& ARect, const TMatrix& AMatrix) const {
  const TMatrix& M = AMatrix;
  if (M.m12 != 0 || M.m21 != 0 || M.m11 <= 0 || M.m22 <= 0) return false;
  return ARect.Left * M.m11 + M.m31 <= 0 && ARect.Top * M.m22 + M.m32 <= 0 &&
         ARect.Right * M.m11 + M.m31 >= float(Width()) && ARect.Bottom * M.m22 + M.m32 >= float(Height());
}

bool TCanvas::PendingClip() const {
  // A control's paint clips to its bounds: a clip that takes in the whole bitmap keeps nothing out.
  return std::any_of(FPendingLevels.begin(), FPendingLevels.end(), [this](const TPendingLevel& L) {
    return std::any_of(L.Clips.begin(), L.Clips.end(),
                       [this](const TPendingClip& C) { return !Covers(C.Rect, C.Matrix); });
  });
}

bool TCanvas::CopyOpaque(const TBitmap& ABitmap, const TRectF& ASource, const TRectF& ADest, float AOpacity) {
  // Only as the scene's first drawing, unscaled, whole pixels, over every pixel, fully.
  if (FCairo || FBeginSceneCount == 0 || AOpacity < 1 || PendingClip()) return false;
  const TMatrix& M = FPendingMatrix;
  if (M.m11 != 1 || M.m22 != 1 || M.m12 != 0 || M.m21 != 0 || !Covers(ADest, M)) return false;
  const float LLeft = ADest.Left + M.m31, LTop = ADest.Top + M.m32;
  const auto Whole = [](float V) { return V == std::floor(V) && std::abs(V) < 1e7f; };
  if (!Whole(LLeft) || !Whole(LTop) || !Whole(ASource.Left) || !Whole(ASource.Top) ||
      ADest.Width() != ASource.Width() || ADest.Height() != ASource.Height() || ASource.Left < 0 || ASource.Top < 0 ||
      ASource.Right > float(ABitmap.Width()) || ASource.Bottom > float(ABitmap.Height()))
    return false;
  // Canvas pixel (X, Y) shows source pixel (X + DX, Y + DY).
  const int DX = int(ASource.Left - LLeft), DY = int(ASource.Top - LTop);
  const int W = Width(), H = Height();
  uint8_t* LDest = FBitmap->Bits();
  const uint8_t* LFrom = ABitmap.Bits();
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* S = LFrom + (static_cast<size_t>(Y + DY) * ABitmap.Width() + static_cast<size_t>(DX)) * 4;
    // A pixel that is not opaque blends with what lies below: Cairo draws the picture then.
    // The rows copied so far are opaque, which it draws alike.
    if (OpaqueRun(S, W) != W) return false;
    std::memcpy(LDest + static_cast<size_t>(Y) * W * 4, S, static_cast<size_t>(W) * 4);
  }
  FHasPendingClear = false;
  FKnownOpaque = true;
  return true;
}

void TCanvas::DrawBitmap(TBitmap* ABitmap, const TRectF& ASource, const TRectF& ADest, float AOpacity,
                         bool AHighSpeed) {
  if (!ABitmap || ABitmap->IsEmpty() || ASource.IsEmpty() || ADest.IsEmpty() || (!FCairo && FBeginSceneCount == 0))
    return;
  cairo_surface_t* LSource = nullptr;
  if (ABitmap == FBitmap) {
    // The canvas's own bitmap is drawn from a copy of what the scene holds (its pixels are
    // the surface being drawn on, premultiplied already).
    if (!Drawing()) return;
    LSource = CopyOf(FSurface);
  } else {
    if (CopyOpaque(*ABitmap, ASource, ADest, AOpacity)) return;
    bool LOpaque = false;
    LSource = SourceSurfaceOf(*ABitmap, LOpaque);
    // An opaque picture drawn fully over the whole canvas as the scene's first drawing
    // replaces every pixel: what was there need not be converted first, nor back at the end.
    const bool LFirst = !FCairo;
    const bool LCovers = LOpaque && AOpacity >= 1 && Covers(ADest, FPendingMatrix);
    if (!Drawing(LCovers)) {
      cairo_surface_destroy(LSource);
      return;
    }
    if (LFirst && LCovers && !FMadeClipped) FKnownOpaque = true;
  }
  cairo_save(FCairo);
  cairo_rectangle(FCairo, ADest.Left, ADest.Top, ADest.Width(), ADest.Height());
  cairo_clip(FCairo);
  cairo_translate(FCairo, ADest.Left, ADest.Top);
  cairo_scale(FCairo, ADest.Width() / ASource.Width(), ADest.Height() / ASource.Height());
  cairo_set_source_surface(FCairo, LSource, -ASource.Left, -ASource.Top);
  cairo_pattern_set_filter(cairo_get_source(FCairo), AHighSpeed ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(FCairo), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(FCairo, std::clamp(AOpacity, 0.0f, 1.0f));
  cairo_restore(FCairo);
  cairo_surface_destroy(LSource);
}

void TCanvas::ApplyFont() {
  cairo_t* LCairo = Context();
  cairo_select_font_face(LCairo, Font.Family.c_str(),
                         Font.Style.Contains(TFontStyle::fsItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         Font.Style.Contains(TFontStyle::fsBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(LCairo, Font.Size);
}

float TCanvas::TextWidth(const std::string& AText) {
  ApplyFont();
  cairo_text_extents_t LExtents;
  cairo_text_extents(Context(), AText.c_str(), &LExtents);
  return static_cast<float>(LExtents.x_advance);
}

float TCanvas::TextHeight(const std::string&) {
  ApplyFont();
  cairo_font_extents_t LExtents;
  cairo_font_extents(Context(), &LExtents);
  return static_cast<float>(LExtents.height);
}

void TCanvas::FillText(const TRectF& ARect, const std::string& AText, bool AWordWrap, float AOpacity,
                       TFillTextFlags AFlags, TTextAlign AHAlign, TTextAlign AVAlign) {
  if (AText.empty() || Fill.Kind == TBrushKind::None || !Drawing()) return;
  ApplyFont();
  cairo_font_extents_t LFont;
  cairo_font_extents(FCairo, &LFont);
  const std::vector<std::string> LLines = BreakLines(FCairo, AText, AWordWrap, ARect.Width());
  const double LLineHeight = LFont.height;
  const double LTotal = LLineHeight * static_cast<double>(LLines.size());
  double LY = ARect.Top;
  if (AVAlign == TTextAlign::Center)
    LY += (ARect.Height() - LTotal) / 2;
  else if (AVAlign == TTextAlign::Trailing)
    LY += ARect.Height() - LTotal;
  // Right-to-left text swaps what leading and trailing mean.
  TTextAlign LHAlign = AHAlign;
  if (AFlags.Contains(TFillTextFlag::RightToLeft) && LHAlign != TTextAlign::Center)
    LHAlign = LHAlign == TTextAlign::Leading ? TTextAlign::Trailing : TTextAlign::Leading;
  cairo_save(FCairo);
  cairo_rectangle(FCairo, ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
  cairo_clip(FCairo);
  SetColor(FCairo, Fill.Color, AOpacity);
  for (const std::string& LLine : LLines) {
    cairo_text_extents_t LExtents;
    cairo_text_extents(FCairo, LLine.c_str(), &LExtents);
    double LX = ARect.Left;
    if (LHAlign == TTextAlign::Center)
      LX += (ARect.Width() - LExtents.x_advance) / 2;
    else if (LHAlign == TTextAlign::Trailing)
      LX += ARect.Width() - LExtents.x_advance;
    cairo_move_to(FCairo, LX, LY + LFont.ascent);
    cairo_show_text(FCairo, LLine.c_str());
    LY += LLineHeight;
  }
  cairo_restore(FCairo);
}

}  // namespace vantrel
