/*
 * Defines a set of image filters and the 3x3 matrix type that the geometric ones use, then
 * replaces the platform filter manager's registrations with them. Each filter lists its parameters
 * in FilterAttr and registers its GLSL pixel shaders in Construct, one shader per pass. It may
 * change the output size and precompute matrices or fold geometry in CalcSize. LoadShaders binds
 * the current pass's shader and sends the uniforms derived from the filter's values. Blur and glow
 * run two passes, along x and then along y, whose shader texts are generated from weight tables;
 * each of the other filters uses one written-out shader.
 */
#include "lib/render/filter_custom.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/fmx/context3d.h"
#include "platform/fmx/shader.h"
#include "platform/rtl/sysutils.h"

namespace vantrel {

namespace {

// ---- shader texts ---------------------------------------------------------------------
// The platform's filter style: no version line, TEX0 from the shared vertex shader,
// texture2D and gl_FragColor.

constexpr float BlurWeights[19] = {0.03887254f, 0.04317348f, 0.04736194f, 0.05131925f, 0.05492492f,
                                   0.05806265f, 0.06062653f, 0.06252690f, 0.06369559f, 0.03887254f,
                                   0.06369559f, 0.06252690f, 0.06062653f, 0.05806265f, 0.05492492f,
                                   0.05131925f, 0.04736194f, 0.04317348f, 0.03887254f};
// The glow passes start at -7, so these fifteen weights sit at offsets -7..7 around the pixel.
constexpr float GlowWeights[15] = {0.03453786f, 0.04811690f, 0.05995736f, 0.07178199f, 0.08256894f,
                                   0.09125279f, 0.09689555f, 0.09885297f, 0.09689555f, 0.09125279f,
                                   0.08256894f, 0.07178199f, 0.05995736f, 0.04811690f, 0.03453786f};

// A float as a GLSL literal (always with a decimal point).
std::string Literal(float AValue) { return Format("%.8f", AValue); }

// The taps from AFirst on, one per weight, along x or y, clamped into the picture;
// ASuffix picks from the sample (".a" for the alpha alone).
template <size_t N>
std::string TapLines(const char* AVariable, const float (&AWeights)[N], int AFirst, bool AAlongX, const char* ASuffix) {
  std::string S;
  for (size_t I = 0; I < N; ++I) {
    const std::string K = Literal(float(AFirst + int(I)));
    const std::string LOffset = AAlongX ? "vec2(" + K + " / _Width, 0.0)" : "vec2(0.0, " + K + " / _Width)";
    S += "  " + std::string(AVariable) + " += texture2D(_Input, clamp(TEX0.xy + " + LOffset + ", 0.0, 1.0))" +
         ASuffix + " * " + Literal(AWeights[I]) + ";\n";
  }
  return S;
}

// All four channels are summed from the weighted taps. The horizontal and vertical texts differ
// only in the offset axis.
std::string GaussianBlurShader(bool AAlongX) {
  return "uniform sampler2D _Input;\n"
         "uniform float _Width;\n"
         "varying vec4 TEX0;\n"
         "void main() {\n"
         "  vec4 c = vec4(0.0);\n" +
         TapLines("c", BlurWeights, -8, AAlongX, "") +
         "  gl_FragColor = c;\n"
         "}\n";
}

// AOutput: the colour written from the summed alpha a.
std::string GlowShader(bool AAlongX, const std::string& AUniforms, const std::string& AOutput) {
  // Only alpha is blurred. AUniforms adds declarations before the varying, and AOutput turns the
  // summed alpha a into the written colour.
  return "uniform sampler2D _Input;\n"
         "uniform float _Width;\n" +
         AUniforms +
         "varying vec4 TEX0;\n"
         "void main() {\n"
         "  float a = 0.0;\n" +
         TapLines("a", GlowWeights, -7, AAlongX, ".a") + "  gl_FragColor = " + AOutput +
         ";\n"
         "}\n";
}

// Each output pixel is mapped back to the source through the inverse matrix rows held in _Matrix1
// and _Matrix2. The mapping works in top-down coordinates, hence the y flips on the way in and
// out. Points that land outside the unit square are transparent.
constexpr char SAffineShader[] = R"(uniform sampler2D _Input;
uniform vec3 _Matrix1;
uniform vec3 _Matrix2;
varying vec4 TEX0;
void main() {
  vec2 p = vec2(TEX0.x, 1.0 - TEX0.y);
  float u = p.x * _Matrix1.x + p.y * _Matrix1.y + _Matrix1.z;
  float v = p.x * _Matrix2.x + p.y * _Matrix2.y + _Matrix2.z;
  if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)
    gl_FragColor = texture2D(_Input, vec2(u, 1.0 - v));
  else
    gl_FragColor = vec4(0.0);
}
)";

// The projective divisor is taken at the same point as u and v, and the picture is read at
// the same orientation as the affine filter reads it.
constexpr char SProjectiveShader[] = R"(uniform sampler2D _Input;
uniform vec3 _Matrix1;
uniform vec3 _Matrix2;
uniform vec3 _Matrix3;
varying vec4 TEX0;
void main() {
  vec2 p = vec2(TEX0.x, 1.0 - TEX0.y);
  float z = _Matrix3.x * p.x + _Matrix3.y * p.y + _Matrix3.z;
  vec2 q = vec2(p.x * _Matrix1.x + p.y * _Matrix1.y + _Matrix1.z, p.x * _Matrix2.x + p.y * _Matrix2.y + _Matrix2.z);
  if (z != 1.0)
    q = q / z;
  if (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0)
    gl_FragColor = texture2D(_Input, vec2(q.x, 1.0 - q.y));
  else
    gl_FragColor = vec4(0.0);
}
)";

// The output square is stretched over the rectangle from _LeftTop to _RightBottom in top-down
// source coordinates, then flipped back for sampling. Parts of the rectangle outside the picture
// are transparent.
constexpr char SCropShader[] = R"(uniform sampler2D _Input;
uniform vec2 _LeftTop;
uniform vec2 _RightBottom;
varying vec4 TEX0;
void main() {
  vec2 size = _RightBottom - _LeftTop;
  vec2 q = vec2(TEX0.x, 1.0 - TEX0.y) * size + _LeftTop;
  q = vec2(q.x, 1.0 - q.y);
  if (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0)
    gl_FragColor = texture2D(_Input, q);
  else
    gl_FragColor = vec4(0.0);
}
)";

// The picture is read flipped in y and fades linearly: the factor is 1 at TEX0.y = 1 and reaches 0
// at a distance of _Length. With _Length 0.5, TEX0.y = 0.75 gives 1 - 0.25/0.5 = 0.5. The result
// is then scaled by _Opacity.
constexpr char SReflectionShader[] = R"(uniform sampler2D _Input;
uniform float _Opacity;
uniform float _Length;
varying vec4 TEX0;
void main() {
  gl_FragColor = texture2D(_Input, vec2(TEX0.x, 1.0 - TEX0.y)) * (1.0 - clamp((1.0 - TEX0.y) / _Length, 0.0, 1.0)) * _Opacity;
}
)";

// The fold is computed in the picture's own top-down coordinates, like the points that
// describe it; pick reads a picture at such a point.
constexpr char SSwipeShader[] = R"(uniform vec2 _APoint;
uniform vec2 _A1Point;
uniform vec2 _BPoint;
uniform vec2 _CPoint;
uniform vec2 _LineAB;
uniform vec2 _LineAB1;
uniform float _K;
uniform float _Len;
uniform sampler2D _Input;
uniform sampler2D _Target;
uniform sampler2D _Back;
varying vec4 TEX0;

vec4 pick(sampler2D s, vec2 c) {
  return texture2D(s, vec2(c.x, 1.0 - c.y));
}

float crossz(vec2 a, vec2 b) {
  return a.x * b.y - a.y * b.x;
}

bool inTriangle(vec2 p, vec2 P, vec2 Q, vec2 R) {
  float c1 = crossz(P - p, Q - p);
  float c2 = crossz(Q - p, R - p);
  float c3 = crossz(R - p, P - p);
  return (c1 >= 0.0 && c2 >= 0.0 && c3 >= 0.0) || (c1 <= 0.0 && c2 <= 0.0 && c3 <= 0.0);
}

vec4 back(vec2 t) {
  vec2 tk = vec2(t.x * _K, t.y);
  vec2 ak = vec2(_APoint.x * _K, _APoint.y);
  vec2 a1k = vec2(_A1Point.x * _K, _A1Point.y);
  vec2 n = normalize(ak - a1k);
  vec2 r = tk - 2.0 * n * dot(n, tk) - ((a1k - 2.0 * n * dot(n, a1k)) - ak);
  r.y = 1.0 - r.y;
  r.x = r.x / _K;
  return pick(_Back, r);
}

vec4 plainPage(vec2 p) {
  if (inTriangle(p, _APoint, _BPoint, _CPoint))
    return back(p);
  if (inTriangle(p, _A1Point, _BPoint, _CPoint))
    return pick(_Target, p);
  return pick(_Input, p);
}

void main() {
  vec2 p = vec2(TEX0.x, 1.0 - TEX0.y);
  vec4 c;
  float y0 = p.x * _LineAB.x + _LineAB.y;
  float y1 = p.x * _LineAB1.x + _LineAB1.y;
  if (p.y >= min(y0, y1) && p.y <= max(y0, y1)) {
    vec2 cc = vec2((p.y - _LineAB1.y) / _LineAB1.x, p.y);
    float kx = length(_APoint - _A1Point) / (_CPoint - _A1Point).x;
    float l = kx * (cc - p).x;
    float bend = ((((((l / _Len) * l) / _Len) * l) / _Len) * l) / _Len * _Len * 0.1;
    vec2 q = p + bend * normalize(_A1Point - _APoint);
    if (q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0)
      c = pick(_Target, p);
    else if (inTriangle(q, _APoint, _BPoint, _CPoint))
      c = back(q);
    else if (inTriangle(q, _A1Point, _BPoint, _CPoint))
      c = pick(_Target, p);
    else
      c = pick(_Input, q);
  } else {
    c = plainPage(p);
  }
  if (abs(p.x * _LineAB1.x + _LineAB1.y - p.y) < 0.001)
    c = plainPage(p);
  gl_FragColor = c;
}
)";

// ---- registration helpers ---------------------------------------------------------------

using TVariables = std::vector<TContextShaderVariable>;

// Each helper variable is a single pixel-shader value, and AIndex is its slot.
TContextShaderVariable Var(const char* AName, TContextShaderVariableKind AKind, int AIndex) {
  TContextShaderVariable V(AName, AKind, AIndex, 1);
  V.ShaderKind = TContextShaderKind::PixelShader;
  return V;
}
// The source picture is always texture slot 0 under the name Input.
TContextShaderVariable InputVar() { return Var("Input", TContextShaderVariableKind::Texture, 0); }

// Registers a GLSL source and no other architecture. The inner glow's vertical shader registers
// itself instead, because it adds a Mac variant.
TContextShader* RegisterPixelShader(const std::string& AName, const std::string& ACode, TVariables AVariables) {
  return TShaderManager::RegisterShaderFromData(
      AName, TContextShaderKind::PixelShader, "",
      {TContextShaderSource(TContextShaderArch::GLSL, TContextShaderSource::CodeFromText(ACode), std::move(AVariables))});
}

// Float values carry their own limits. PointValue fixes every point to 0..65535, while ColorValue
// and BitmapValue set no range.
TFilterValueRec FloatValue(const char* AName, const char* ADesc, float ADefault, float AMin, float AMax) {
  TFilterValueRec R;
  R.Name = AName;
  R.Desc = ADesc;
  R.ValueType = TFilterValueType::Float;
  R.Default.Float = ADefault;
  R.Min.Float = AMin;
  R.Max.Float = AMax;
  return R;
}

TFilterValueRec PointValue(const char* AName, const char* ADesc, TPointF ADefault) {
  TFilterValueRec R;
  R.Name = AName;
  R.Desc = ADesc;
  R.ValueType = TFilterValueType::Point;
  R.Default.Point = ADefault;
  R.Min.Point = TPointF(0, 0);
  R.Max.Point = TPointF(65535, 65535);
  return R;
}

TFilterValueRec ColorValue(const char* AName, const char* ADesc, TAlphaColor ADefault) {
  TFilterValueRec R;
  R.Name = AName;
  R.Desc = ADesc;
  R.ValueType = TFilterValueType::Color;
  R.Default.Color = ADefault;
  return R;
}

TFilterValueRec BitmapValue(const char* AName, const char* ADesc) {
  TFilterValueRec R;
  R.Name = AName;
  R.Desc = ADesc;
  R.ValueType = TFilterValueType::Bitmap;
  return R;
}

// Each variable is one four-component vector. Scalars travel in x, and w defaults to 1.
void SetVector(TContext3D* C, const char* AName, float AX, float AY = 0, float AZ = 0, float AW = 1) {
  C->SetShaderVariable(AName, std::vector<TVector3D>{TVector3D(AX, AY, AZ, AW)});
}

// Points are sent with z and w set to zero.
void SetPoint(TContext3D* C, const char* AName, const TPointF& APoint) { SetVector(C, AName, APoint.X, APoint.Y, 0, 0); }

}  // namespace

// ---- TAffineMatrix ----------------------------------------------------------------------

TAffineMatrix TAffineMatrix::Translation(float AX, float AY) {
  // Points are row vectors (x, y, 1) multiplied on the left, so the translation lives in the third
  // row. Only m31 and m32 are set on a default matrix.
  TAffineMatrix M;
  M.m31 = AX;
  M.m32 = AY;
  return M;
}

TAffineMatrix TAffineMatrix::Scaling(float AX, float AY) {
  TAffineMatrix M;
  M.m11 = AX;
  M.m22 = AY;
  return M;
}

// The angle is in radians. A point (x, y) becomes (x cos a - y sin a, x sin a + y cos a), so a
// quarter turn takes (1, 0) to (0, 1).
TAffineMatrix TAffineMatrix::Rotation(float AAngle) {
  TAffineMatrix M;
  M.m11 = std::cos(AAngle);
  M.m12 = std::sin(AAngle);
  M.m21 = -std::sin(AAngle);
  M.m22 = std::cos(AAngle);
  return M;
}

// Clears the diagonal of a default matrix. The perspective filter stores it when its corners admit
// no mapping.
TAffineMatrix TAffineMatrix::Zero() {
  TAffineMatrix M;
  M.m11 = M.m22 = M.m33 = 0;
  return M;
}

// The ordinary row-by-column product. With row vectors, P * (A * B) applies A first and then B,
// which is why the filters chain their steps from left to right.
TAffineMatrix TAffineMatrix::operator*(const TAffineMatrix& B) const {
  TAffineMatrix R;
  R.m11 = m11 * B.m11 + m12 * B.m21 + m13 * B.m31;
  R.m12 = m11 * B.m12 + m12 * B.m22 + m13 * B.m32;
  R.m13 = m11 * B.m13 + m12 * B.m23 + m13 * B.m33;
  R.m21 = m21 * B.m11 + m22 * B.m21 + m23 * B.m31;
  R.m22 = m21 * B.m12 + m22 * B.m22 + m23 * B.m32;
  R.m23 = m21 * B.m13 + m22 * B.m23 + m23 * B.m33;
  R.m31 = m31 * B.m11 + m32 * B.m21 + m33 * B.m31;
  R.m32 = m31 * B.m12 + m32 * B.m22 + m33 * B.m32;
  R.m33 = m31 * B.m13 + m32 * B.m23 + m33 * B.m33;
  return R;
}

// The divisor uses 1 in place of m33 and is skipped when it is 0 or 1, so affine matrices return
// the plain product.
TPointF TAffineMatrix::Transform(const TPointF& P) const {
  TPointF R(P.X * m11 + P.Y * m21 + m31, P.X * m12 + P.Y * m22 + m32);
  const float W = P.X * m13 + P.Y * m23 + 1.0f;
  if (W != 0 && W != 1) R = R / W;
  return R;
}

float TAffineMatrix::Determinant() const {
  return m11 * (m22 * m33 - m23 * m32) - m12 * (m21 * m33 - m23 * m31) + m13 * (m21 * m32 - m22 * m31);
}

// A determinant below 1e-40 in magnitude gives the identity instead of an inverse. Otherwise the
// transposed cofactors are scaled by 1/D.
TAffineMatrix TAffineMatrix::Inverse() const {
  const float D = Determinant();
  if (std::fabs(D) < 1e-40f) return Identity();
  const float S = 1.0f / D;
  TAffineMatrix R;
  R.m11 = (m22 * m33 - m23 * m32) * S;
  R.m12 = -(m12 * m33 - m13 * m32) * S;
  R.m13 = (m12 * m23 - m13 * m22) * S;
  R.m21 = -(m21 * m33 - m23 * m31) * S;
  R.m22 = (m11 * m33 - m13 * m31) * S;
  R.m23 = -(m11 * m23 - m13 * m21) * S;
  R.m31 = (m21 * m32 - m22 * m31) * S;
  R.m32 = -(m11 * m32 - m12 * m31) * S;
  R.m33 = (m11 * m22 - m12 * m21) * S;
  return R;
}

// ---- affine and perspective -------------------------------------------------------------

TFilterRec TVantrelAffineFilter::FilterAttr() {
  // Rotation is in degrees within -180..180 and Scale within 0.05..4. Center is in source pixels.
  return {"AffineTransform",
          "Applies an affine transform to an image.",
          {PointValue("Center", "The center point of the rotation.", TPointF(150, 150)),
           FloatValue("Rotation", "Rotation angle in degrees.", 0, -180, 180),
           FloatValue("Scale", "Scale value as floating.", 1, 0.05f, 4)}};
}

void TVantrelAffineFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  FShaders = {RegisterPixelShader("affine.fps", SAffineShader,
                                  {InputVar(), Var("Matrix1", TContextShaderVariableKind::Float3, 0),
                                   Var("Matrix2", TContextShaderVariableKind::Float3, 1)})};
  FAntiAlise = true;
}

// Builds the forward map in normalised 0..1 coordinates. Move the centre to the origin, stretch to
// pixels so the rotation keeps its true angle on a non-square picture, rotate (degrees times
// pi/180), shrink back and move back. Finally, scale everything by Scale about the origin.
void TVantrelAffineFilter::ComputeMatrix(float AWidth, float AHeight) {
  const TPointF C(Value("Center").Point.X / AWidth, Value("Center").Point.Y / AHeight);
  const float S = Value("Scale").Float;
  FMatrix = TAffineMatrix::Translation(-C.X, -C.Y) * TAffineMatrix::Scaling(AWidth, AHeight) *
            TAffineMatrix::Rotation(Value("Rotation").Float * 0.01745329f) *
            TAffineMatrix::Scaling(1 / AWidth, 1 / AHeight) * TAffineMatrix::Translation(C.X, C.Y) *
            TAffineMatrix::Scaling(S, S);
}

// Sizes the output to the bounding box of the four transformed unit-square corners. It then
// appends a map that shifts the box to start at 0 and rescales it to the new size, and inverts the
// whole map for the shader, which works from output to source. A 300 x 150 picture rotated 90
// degrees about (150, 75) has a box 0.5 wide and 2 high, so the output becomes 150 x 300. A zero
// output side gives a zero scale on that axis.
void TVantrelAffineFilter::FitOutput(int& AWidth, int& AHeight) {
  const float W = float(AWidth), H = float(AHeight);
  float LMaxX = -100, LMaxY = -100, LMinX = 100, LMinY = 100;
  for (const TPointF& LCorner : {TPointF(1, 1), TPointF(0, 1), TPointF(0, 0), TPointF(1, 0)}) {
    const TPointF P = FMatrix.Transform(LCorner);
    if (P.X > LMaxX) LMaxX = P.X;
    if (P.Y > LMaxY) LMaxY = P.Y;
    if (P.X < LMinX) LMinX = P.X;
    if (P.Y < LMinY) LMinY = P.Y;
  }
  AWidth = int(std::nearbyint((LMaxX - LMinX) * W));
  AHeight = int(std::nearbyint((LMaxY - LMinY) * H));
  TAffineMatrix N;
  N.m11 = AWidth != 0 ? W / float(AWidth) : 0;
  N.m22 = AHeight != 0 ? H / float(AHeight) : 0;
  N.m31 = -LMinX * N.m11;
  N.m32 = -LMinY * N.m22;
  FMatrix = FMatrix * N;
  FInvMatrix = FMatrix.Inverse();
}

// The base supplies the size first, because the matrix is built in that size's normalised
// coordinates. FitOutput then overwrites the size.
void TVantrelAffineFilter::CalcSize(int& AWidth, int& AHeight) {
  TFilter::CalcSize(AWidth, AHeight);
  ComputeMatrix(float(AWidth), float(AHeight));
  FitOutput(AWidth, AHeight);
}

void TVantrelAffineFilter::LoadShaders() {
  BindPassShaders();
  TContext3D* C = FilterContext();
  if (!C) return;
  // The inverse is sent column by column, so the shader's u = x*m11 + y*m21 + m31 is the
  // row-vector transform of the output point.
  SetVector(C, "Matrix1", FInvMatrix.m11, FInvMatrix.m21, FInvMatrix.m31);
  SetVector(C, "Matrix2", FInvMatrix.m12, FInvMatrix.m22, FInvMatrix.m32);
}

TFilterRec TVantrelPerspectiveFilter::FilterAttr() {
  return {"PerspectiveTransform",
          "Applies an perspective transform to an image.",
          {PointValue("TopLeft", "Top left point of result transformation.", TPointF(0, 0)),
           PointValue("TopRight", "Top right point of result transformation.", TPointF(300, 0)),
           PointValue("BottomRight", "Bottom right point of result transformation.", TPointF(350, 300)),
           PointValue("BottomLeft", "Bottom left point of result transformation.", TPointF(0, 300))}};
}

void TVantrelPerspectiveFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  FShaders = {RegisterPixelShader("projective.fps", SProjectiveShader,
                                  {InputVar(), Var("Matrix1", TContextShaderVariableKind::Float3, 0),
                                   Var("Matrix2", TContextShaderVariableKind::Float3, 1),
                                   Var("Matrix3", TContextShaderVariableKind::Float3, 2)})};
  FAntiAlise = true;
}

// Computes the projective map that takes the unit square's corners (0,0), (1,0), (1,1) and (0,1)
// to TopLeft, TopRight, BottomRight and BottomLeft, each normalised by the picture size. g and h
// are the perspective terms, and both are 0 when the corners form a parallelogram. At (1, 0) the
// map gives (m11 + m31) / (1 + g) = P1.X, and the other corners work out the same way.
void TVantrelPerspectiveFilter::ComputeMatrix(float AWidth, float AHeight) {
  const auto Corner = [&](const char* AName) {
    const TPointF P = Value(AName).Point;
    return TPointF(P.X / AWidth, P.Y / AHeight);
  };
  const TPointF P0 = Corner("TopLeft"), P1 = Corner("TopRight"), P2 = Corner("BottomRight"), P3 = Corner("BottomLeft");
  const float dx1 = P1.X - P2.X, dx2 = P3.X - P2.X, dx3 = P0.X - P1.X + P2.X - P3.X;
  const float dy1 = P1.Y - P2.Y, dy2 = P3.Y - P2.Y, dy3 = P0.Y - P1.Y + P2.Y - P3.Y;
  const float den = dx1 * dy2 - dx2 * dy1;
  // When TopRight, BottomRight and BottomLeft are collinear, no such map exists and the zero
  // matrix is stored instead.
  if (den == 0) {
    FMatrix = TAffineMatrix::Zero();
    return;
  }
  const float g = (dx3 * dy2 - dy3 * dx2) / den;
  const float h = (dx1 * dy3 - dy1 * dx3) / den;
  FMatrix.m11 = P1.X - P0.X + g * P1.X;
  FMatrix.m21 = P3.X - P0.X + h * P3.X;
  FMatrix.m31 = P0.X;
  FMatrix.m12 = P1.Y - P0.Y + g * P1.Y;
  FMatrix.m22 = P3.Y - P0.Y + h * P3.Y;
  FMatrix.m32 = P0.Y;
  FMatrix.m13 = g;
  FMatrix.m23 = h;
  FMatrix.m33 = 1;
}

void TVantrelPerspectiveFilter::LoadShaders() {
  TVantrelAffineFilter::LoadShaders();
  // Adds the inverse's third column, the divisor row, after the affine part has bound the shader.
  if (TContext3D* C = FilterContext()) SetVector(C, "Matrix3", FInvMatrix.m13, FInvMatrix.m23, FInvMatrix.m33);
}

// ---- crop -------------------------------------------------------------------------------

TFilterRec TVantrelCropFilter::FilterAttr() {
  return {"Crop",
          "The size and shape of the cropped image depend on the rectangle you specify.",
          {PointValue("LeftTop", "Left-top corner of cropping rect", TPointF(0, 0)),
           PointValue("RightBottom", "", TPointF(150, 150))}};
}

void TVantrelCropFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  FShaders = {RegisterPixelShader("crop.fps", SCropShader,
                                  {InputVar(), Var("LeftTop", TContextShaderVariableKind::Float2, 0),
                                   Var("RightBottom", TContextShaderVariableKind::Float2, 1)})};
}

// The output is exactly the rectangle's size, rounded to whole pixels, and the incoming size is
// ignored. A rectangle from (10, 20) to (160, 120) gives 150 x 100.
void TVantrelCropFilter::CalcSize(int& AWidth, int& AHeight) {
  const TPointF LT = Value("LeftTop").Point, RB = Value("RightBottom").Point;
  AWidth = int(std::nearbyint(RB.X - LT.X));
  AHeight = int(std::nearbyint(RB.Y - LT.Y));
}

// ---- blur and glow ----------------------------------------------------------------------

TFilterRec TVantrelGaussianBlurFilter::FilterAttr() {
  return {"GaussianBlur", "An effect that GaussianBlurs.",
          {FloatValue("BlurAmount", "The GaussianBlur factor.", 1, 0.01f, 10)}};
}

void TVantrelGaussianBlurFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  // Both passes share this variable list; pass 0 blurs along x and pass 1 along y.
  const TVariables LVariables = {InputVar(), Var("Width", TContextShaderVariableKind::Float, 1)};
  FShaders = {RegisterPixelShader("gaussianblurh.fps", GaussianBlurShader(true), LVariables),
              RegisterPixelShader("gaussianblurv.fps", GaussianBlurShader(false), LVariables)};
  FPassCount = 2;
}

void TVantrelGaussianBlurFilter::LoadShaders() {
  BindPassShaders();
  // Each pass divides its own axis length by BlurAmount, and FPass picks the width or the height.
  if (TContext3D* C = FilterContext())
    SetVector(C, "Width", float(FPass == 0 ? InputWidth() : InputHeight()) / Value("BlurAmount").Float);
}

TFilterRec TVantrelGlowFilter::FilterAttr() {
  return {"GlowFilter",
          "An effect that add glow.",
          {FloatValue("BlurAmount", "The blur factor.", 0.7f, 0.01f, 10),
           ColorValue("Color", "The glow color.", 0xFFFFD700)}};
}

void TVantrelGlowFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  const TContextShaderVariable LWidth = Var("Width", TContextShaderVariableKind::Float, 1);
  // Pass 0 writes black carrying the horizontally blurred alpha. Pass 1 blurs that alpha
  // vertically and multiplies FillColor by it.
  FShaders = {RegisterPixelShader("glowh.fps", GlowShader(true, "", "vec4(0.0, 0.0, 0.0, a)"), {InputVar(), LWidth}),
              RegisterPixelShader("glowv.fps", GlowShader(false, "uniform vec4 _FillColor;\n", "_FillColor * a"),
                                  {InputVar(), LWidth, Var("FillColor", TContextShaderVariableKind::Vector, 2)})};
  FPassCount = 2;
}

void TVantrelGlowFilter::LoadShaders() {
  BindPassShaders();
  TContext3D* C = FilterContext();
  if (!C) return;
  // Both passes divide by a further 1.5, so the taps are spread 1.5 times wider than the blur
  // filter's for the same amount. Pass 0 needs only the width.
  const float LAmount = Value("BlurAmount").Float;
  if (FPass == 0) {
    SetVector(C, "Width", float(InputWidth()) / LAmount / 1.5f);
    return;
  }
  SetVector(C, "Width", float(InputHeight()) / LAmount / 1.5f);
  const TAlphaColor LColor = Value("Color").Color;
  // The colour is unpacked from its ARGB bytes into 0..1 RGBA: 0x80FF0000 becomes (1, 0, 0,
  // 0.502).
  SetVector(C, "FillColor", float((LColor >> 16) & 0xFF) / 255, float((LColor >> 8) & 0xFF) / 255,
            float(LColor & 0xFF) / 255, float(LColor >> 24) / 255);
}

TFilterRec TVantrelInnerGlowFilter::FilterAttr() {
  // The glow filter's parameters, under this filter's own name.
  TFilterRec R = TVantrelGlowFilter::FilterAttr();
  R.Name = "InnerGlowFilter";
  return R;
}

// Pass 0 writes the inverted blurred alpha, so the blur spreads from outside the shape inwards.
// Pass 1 blurs that value vertically and multiplies by the original picture's alpha, which keeps
// the glow inside the shape. The second shader also has a Mac variant that reads the original with
// y flipped.
void TVantrelInnerGlowFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  const TContextShaderVariable LWidth = Var("Width", TContextShaderVariableKind::Float, 1);
  const TContextShaderVariable LFill = Var("FillColor", TContextShaderVariableKind::Vector, 2);
  const std::string LUniforms = "uniform sampler2D _Original;\nuniform vec4 _FillColor;\n";
  const TVariables LVertical = {InputVar(), Var("Original", TContextShaderVariableKind::Texture, 1), LWidth, LFill};
  FShaders = {
      RegisterPixelShader("innerglowh.fps", GlowShader(true, "", "vec4(0.0, 0.0, 0.0, 1.0 - a)"), {InputVar(), LWidth}),
      TShaderManager::RegisterShaderFromData(
          "innerglowv.fps", TContextShaderKind::PixelShader, "",
          {TContextShaderSource(TContextShaderArch::GLSL,
                                TContextShaderSource::CodeFromText(GlowShader(
                                    false, LUniforms, "_FillColor * a * texture2D(_Original, TEX0.xy).a")),
                                LVertical),
           TContextShaderSource(TContextShaderArch::Mac,
                                TContextShaderSource::CodeFromText(GlowShader(
                                    false, LUniforms, "_FillColor * a * texture2D(_Original, vec2(TEX0.x, 1.0 - TEX0.y)).a")),
                                LVertical)})};
  FPassCount = 2;
}

void TVantrelInnerGlowFilter::LoadShaders() {
  TVantrelGlowFilter::LoadShaders();
  // The original picture is bound to slot 1 for the second pass only; only the second shader
  // declares it.
  if (TContext3D* C = FilterContext(); C && FPass == 1) C->SetShaderVariable("Original", FInput);
}

// ---- reflection -------------------------------------------------------------------------

TFilterRec TVantrelReflectionFilter::FilterAttr() {
  return {"ReflectionFilter",
          "An reflection effect.",
          {FloatValue("Opacity", "The opacity of result image.", 1, 0, 1),
           FloatValue("Length", "The length of reflection.", 0.5f, 0, 1)}};
}

void TVantrelReflectionFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  // The picture, Opacity and Length occupy slots 0, 1 and 2.
  FShaders = {RegisterPixelShader("Reflection.fps", SReflectionShader,
                                  {InputVar(), Var("Opacity", TContextShaderVariableKind::Float, 1),
                                   Var("Length", TContextShaderVariableKind::Float, 2)})};
}

// ---- swipe ------------------------------------------------------------------------------

TFilterRec TVantrelSwipeFilter::FilterAttr() {
  return {"SwipeTransition",
          "A swipe transition effect.",
          {PointValue("MousePoint", "The point of coursor", TPointF(5, 5)),
           PointValue("CornerPoint", "The point of corner", TPointF(0, 0)),
           FloatValue("Deep", "The deep of fold", 50, 0, 100), BitmapValue("Target", "Target desription"),
           BitmapValue("Back", "Back page texture")}};
}

void TVantrelSwipeFilter::Construct(const TFilterRec& AAttr) {
  TFilter::Construct(AAttr);
  TVariables LVariables;
  // The six points and lines take slots 0..5 in the order listed, and K and Len take 6 and 7. The
  // pictures use texture slots 0 (Input), 1 (Target) and 2 (Back).
  for (const char* LName : {"APoint", "A1Point", "BPoint", "CPoint", "LineAB", "LineAB1"})
    LVariables.push_back(Var(LName, TContextShaderVariableKind::Float2, int(LVariables.size())));
  LVariables.push_back(Var("K", TContextShaderVariableKind::Float, 6));
  LVariables.push_back(Var("Len", TContextShaderVariableKind::Float, 7));
  LVariables.push_back(InputVar());
  LVariables.push_back(Var("Target", TContextShaderVariableKind::Texture, 1));
  LVariables.push_back(Var("Back", TContextShaderVariableKind::Texture, 2));
  FShaders = {RegisterPixelShader("SwipeFlatTransition.fps", SSwipeShader, std::move(LVariables))};
  FNeedInternalSecondTex.clear();
}

void TVantrelSwipeFilter::CalcSize(int& AWidth, int& AHeight) {
  TFilter::CalcSize(AWidth, AHeight);
  // A zero side leaves the fold as it was, since ComputeFold divides by both sides.
  if (AWidth == 0 || AHeight == 0) return;
  ComputeFold(float(AWidth), float(AHeight));
}

// Works in pixels. The mouse point is nudged 0.1 pixel off any border it touches, and the corner
// snaps to the nearest page corner. The fold is the perpendicular bisector of corner to mouse
// point. On 400 x 300: mouse (300, 200) and corner (390, 290) snapping to (400, 300) give M =
// (350, 250), D = (-50, -50), slope -1, fold y = -x + 600, B = (400, 200), C = (300, 300), and
// normalised LineAB = (-1.333, 2).
void TVantrelSwipeFilter::ComputeFold(float W, float H) {
  FK = W / H;
  TPointF A = Value("MousePoint").Point;
  TPointF A1 = Value("CornerPoint").Point;
  if (A.X == W) A.X = W - 0.1f;
  if (A.X == 0) A.X = 0.1f;
  if (A.Y == H) A.Y = H - 0.1f;
  if (A.Y == 0) A.Y = 0.1f;
  A1 = TPointF(A1.X - W / 2 > 0 ? W : 0, A1.Y - H / 2 > 0 ? H : 0);
  FLength = Value("Deep").Float;
  TPointF M = (A + A1) / 2;
  if (M.X < 0 || M.X > W || M.Y < 0 || M.Y > H) {
    // The mouse point lies so far out that the fold would leave the page: fold from the
    // page's border instead.
    TPointF LOff;
    if (A1.X > M.X && M.X < 0) LOff.X = W;
    if (A1.Y > M.Y && M.Y < 0) LOff.Y = H;
    if (M.X > A1.X && M.X > W) LOff.X = -W;
    if (M.Y > A1.Y && M.Y > H) LOff.Y = -H;
    const TPointF P = A1 + LOff;
    const TPointF LD = M - A1;
    // Finds the foot Q of the perpendicular from M onto the line through the offset corner P along
    // M - A1. Reflecting P through Q gives the new mouse point, and P becomes the corner.
    const float k = LD.Y / LD.X, b = P.Y - P.X * k, kp = -LD.X / LD.Y;
    const float LQX = (M.Y - kp * M.X - b) / (k - kp);
    const TPointF Q(LQX, k * LQX + b);
    A = P - (P - Q) * 2;
    A1 = P;
    M = (A + A1) / 2;
  }
  FAPoint = A;
  FA1Point = A1;
  const TPointF D = (A - A1) / 2;
  if (D.Y == 0) return;
  const float s = -D.X / D.Y;
  const float c = M.Y - M.X * s;
  const TPointF B(A1.X, s * A1.X + c);
  FBPoint = B;
  if (s == 0) return;
  const TPointF C((A1.Y - c) / s, A1.Y);
  FCPoint = C;
  // E lies FLength pixels from M along D, towards the mouse point. The line through E parallel to
  // the fold bounds the bent band in the shader. Slopes are rescaled by W/H and intercepts by 1/H
  // because the shader works in 0..1 on both axes, and FLength becomes a fraction of the width.
  const TPointF E = M + D * (FLength / D.Length());
  const float c1 = E.Y - E.X * s;
  FAPoint = TPointF(A.X / W, A.Y / H);
  FA1Point = TPointF(A1.X / W, A1.Y / H);
  FBPoint = TPointF(B.X / W, B.Y / H);
  FCPoint = TPointF(C.X / W, C.Y / H);
  FLineAB = TPointF(s * W / H, c / H);
  FLineAB1 = TPointF(s * W / H, c1 / H);
  FLength = FLength / W;
}

void TVantrelSwipeFilter::LoadShaders() {
  BindPassShaders();
  // The uniforms from the last ComputeFold are sent first, then the base LoadShaders runs.
  if (TContext3D* C = FilterContext()) {
    SetPoint(C, "APoint", FAPoint);
    SetPoint(C, "A1Point", FA1Point);
    SetPoint(C, "BPoint", FBPoint);
    SetPoint(C, "CPoint", FCPoint);
    SetPoint(C, "LineAB", FLineAB);
    SetPoint(C, "LineAB1", FLineAB1);
    SetVector(C, "K", FK);
    SetVector(C, "Len", FLength);
  }
  TFilter::LoadShaders();
}

// ---- registration -----------------------------------------------------------------------

namespace {

// The filter's name is read from its attributes at registration. The factory builds a fresh
// instance from the same attributes on each call.
template <class T>
void RegisterFilterClass(const char* ACategory) {
  TFilterManager::RegisterFilter(ACategory, T::FilterAttr().Name, [] { return New<T>(T::FilterAttr()); });
}

}  // namespace

// The manager is uninitialised first, then the eight filters are registered under four categories.
void TFilterManagerHack::ReregisterFilters() {
  TFilterManager::UnInitialize();
  RegisterFilterClass<TVantrelAffineFilter>("Geometry");
  RegisterFilterClass<TVantrelPerspectiveFilter>("Geometry");
  RegisterFilterClass<TVantrelCropFilter>("Geometry");
  RegisterFilterClass<TVantrelGaussianBlurFilter>("Blur");
  RegisterFilterClass<TVantrelGlowFilter>("Style");
  RegisterFilterClass<TVantrelInnerGlowFilter>("Style");
  RegisterFilterClass<TVantrelReflectionFilter>("Style");
  RegisterFilterClass<TVantrelSwipeFilter>("Transition");
}

void InitializeFilterCustom() { TFilterManagerHack::ReregisterFilters(); }

void FinalizeFilterCustom() {}

}  // namespace vantrel
