// Fixed-function settings of the OpenGL context: two-sided stencil, polygon offset,
// smoothing, point sprites, memory barriers, shading model, the full-viewport colour quad
// and orthographic set-up of the current fixed-function matrix. They need the
// compatibility profile the shared context is created with.
#include "lib/context/context_gles.h"

#include "platform/gl/gl_api.h"

namespace vantrel {

namespace {

// Any value without a case of its own, Keep included, gives GL_KEEP. The plain increase and
// decrease clamp at zero and at the stencil maximum, while the wrap variants roll over: with 8
// stencil bits, Increase keeps 255 at 255, and IncreaseWrap turns it into 0.
GLenum GLStencilOpEx(TStencilOpEx AOp) {
  switch (AOp) {
    case TStencilOpEx::Zero:
      return GL_ZERO;
    case TStencilOpEx::Replace:
      return GL_REPLACE;
    case TStencilOpEx::Increase:
      return GL_INCR;
    case TStencilOpEx::Decrease:
      return GL_DECR;
    case TStencilOpEx::Invert:
      return GL_INVERT;
    case TStencilOpEx::IncreaseWrap:
      return GL_INCR_WRAP;
    case TStencilOpEx::DecreaseWrap:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

// One capability is enabled or disabled by a single GL call, chosen by AOn.
void Switch(GLenum ACapability, bool AOn) { AOn ? glEnable(ACapability) : glDisable(ACapability); }

}  // namespace

void TVantrelContextOpenGLES::DoSetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail,
                                                     TStencilOpEx AFrontFaceZPass, TStencilOpEx ABackFaceFail,
                                                     TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                                                     uint32_t AFrontStencilMask, uint32_t ABackStencilMask) {
  // Without a context the call does nothing, and this method keeps no copy of the settings to
  // apply later.
  if (!IsContextAvailable()) return;
  // The per-face calls of GL 2.0: they set the same stencil state that ordinary stencil
  // calls read back, so later single-face calls keep working.
  glStencilOpSeparate(GL_BACK, GLStencilOpEx(ABackFaceFail), GLStencilOpEx(ABackFaceZFail),
                      GLStencilOpEx(ABackFaceZPass));
  // Only the stencil bits set in the mask can be written for back faces; with a mask of 0x0F only
  // the low four bits change.
  glStencilMaskSeparate(GL_BACK, ABackStencilMask);
  glStencilOpSeparate(GL_FRONT, GLStencilOpEx(AFrontFaceFail), GLStencilOpEx(AFrontFaceZFail),
                      GLStencilOpEx(AFrontFaceZPass));
  glStencilMaskSeparate(GL_FRONT, AFrontStencilMask);
}

void TVantrelContextOpenGLES::DoSetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) {
  if (!IsContextAvailable()) return;
  // Any mode but pofOffsetFillOn disables the offset, and the factor and units are then ignored.
  // While it is on, the depth of each fragment moves by AFactor times the polygon's depth slope
  // plus AUnits times the smallest resolvable depth step.
  if (AMode == pofOffsetFillOn) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(AFactor, AUnits);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
}

void TVantrelContextOpenGLES::DoSetSmoothMode(const TSmoothSetting& ASetting) {
  // The targets are stored before the context check, so they are kept even when no GL call is
  // made.
  FSmoothTargets = ASetting.Targets;
  if (!IsContextAvailable()) return;
  // Each target is switched on its own, so a target missing from the set is disabled.
  Switch(GL_POINT_SMOOTH, ASetting.Targets.Contains(stPoints));
  Switch(GL_LINE_SMOOTH, ASetting.Targets.Contains(stLines));
  Switch(GL_POLYGON_SMOOTH, ASetting.Targets.Contains(stPolygons));
}

void TVantrelContextOpenGLES::DoSetPointSprites(bool AEnabled) {
  if (!IsContextAvailable()) return;
  // Disabling turns off only the sprites; program point size and the point parameters stay as they
  // were last set.
  if (!AEnabled) {
    glDisable(GL_POINT_SPRITE);
    return;
  }
  // The parameters are set before the sprites are enabled. Point size comes from the vertex
  // program, clamped between FPointSizeMin and FPointSizeMax, and texture coordinates are replaced
  // across each sprite.
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
  glPointParameterf(GL_POINT_SIZE_MIN, FPointSizeMin);
  glPointParameterf(GL_POINT_SIZE_MAX, FPointSizeMax);
  glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, FPointThreshold);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, FPointOrigin);
  glEnable(GL_POINT_SPRITE);
}

void TVantrelContextOpenGLES::DoSetPointSpriteTextureMode() {
  if (!IsContextAvailable()) return;
  // The filter and wrap settings go to the texture now bound to GL_TEXTURE_2D on the active unit,
  // so that texture must be bound first.
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void TVantrelContextOpenGLES::DoClearBufferFloat(int ABuf, const float* APtr) {
  // ABuf is the index of the draw buffer, and APtr must point to four floats: red, green, blue and
  // alpha.
  if (!APtr || !IsContextAvailable()) return;
  glClearBufferfv(GL_COLOR, ABuf, APtr);
}

// ---- memory barriers ------------------------------------------------------------------

uint32_t TVantrelContextOpenGLES::MemoryBarrierFlagToBits(TMemoryBarrierFlag AFlag) {
  // In flag order; the transform feedback bit of GL (0x10) has no flag before it.
  static constexpr uint32_t LBits[] = {GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT,
                                       GL_UNIFORM_BARRIER_BIT,             GL_TEXTURE_FETCH_BARRIER_BIT,
                                       GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
                                       GL_PIXEL_BUFFER_BARRIER_BIT,        GL_TEXTURE_UPDATE_BARRIER_BIT,
                                       GL_BUFFER_UPDATE_BARRIER_BIT,       GL_FRAMEBUFFER_BARRIER_BIT,
                                       GL_TRANSFORM_FEEDBACK_BARRIER_BIT,  GL_ATOMIC_COUNTER_BARRIER_BIT,
                                       GL_SHADER_STORAGE_BARRIER_BIT};
  // The flag's ordinal indexes the 13 entries of the table, so ordinal 3 gives
  // GL_TEXTURE_FETCH_BARRIER_BIT, and any ordinal past the end gives 0.
  const auto LIndex = static_cast<size_t>(AFlag);
  return LIndex < std::size(LBits) ? LBits[LIndex] : 0;
}

void TVantrelContextOpenGLES::SetMemoryBarrierBits(TMemoryBarrierFlags ABits) {
  if (IsContextAvailable()) glMemoryBarrier(MemoryBarrierFlagsToBits(ABits));
}

void TVantrelContextOpenGLES::SetMemoryBarrierBit(TMemoryBarrierFlag ABit) {
  if (IsContextAvailable()) glMemoryBarrier(MemoryBarrierFlagToBits(ABit));
}

void TVantrelContextOpenGLES::FetchMemoryBarrierBit() {
  // Texture fetches in shaders issued after this barrier see the data that earlier shader writes
  // stored.
  if (IsContextAvailable()) glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// ---- shading, screen rectangle and orthographic set-up -------------------------------

void TVantrelContextOpenGLES::SetFlatShading() {
  // Each primitive takes the colour of a single vertex instead of blending the colours across its
  // face.
  if (IsContextAvailable()) glShadeModel(GL_FLAT);
}

void TVantrelContextOpenGLES::SetSmoothShading() {
  if (IsContextAvailable()) glShadeModel(GL_SMOOTH);
}

void TVantrelContextOpenGLES::DrawScreenRectangle(const TAlphaColorF& AColor) {
  // The first push goes to the current matrix and the last pop goes to the modelview matrix, so
  // the matrix mode must be modelview on entry. The quad's colour stays as the current colour
  // afterwards.
  if (!IsContextAvailable()) return;
  RunBeforeNextDraw();
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // x runs from 0 on the left to 1 on the right and y from 0 at the top to 1 at the bottom, so the
  // unit quad covers the whole viewport.
  glOrtho(0, 1, 1, 0, 0, 1);
  glColor4f(AColor.R, AColor.G, AColor.B, AColor.A);
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(0, 1);
  glVertex2f(1, 1);
  glVertex2f(1, 0);
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void TVantrelContextOpenGLES::BeginOrtho(float ALeft, float ATop, float ARight, float ABottom, float ANear,
                                         float AFar) {
  // glOrtho multiplies the current matrix rather than replacing it, and EndOrtho does nothing, so
  // the product stays in place. Because ATop is passed as GL's top, BeginOrtho(0, 0, 800, 600, -1,
  // 1) puts y 0 at the top edge and y 600 at the bottom edge.
  if (IsContextAvailable()) glOrtho(ALeft, ARight, ABottom, ATop, ANear, AFar);
}

void TVantrelContextOpenGLES::BeginOrtho(const TOrthographicData& AData) {
  BeginOrtho(AData.Left, AData.Top, AData.Right, AData.Bottom, AData._Near, AData._Far);
}

}  // namespace vantrel
