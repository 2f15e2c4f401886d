// The engine's image filters: the platform's 2D effects (geometric transforms, crop, blur,
// glow, reflection and a page-turn transition) run as filters on the filter manager's
// context, which is an engine context and takes GLSL. At start-up the filter manager's
// registry is emptied and these eight filters are registered under the names the
// platform's effects look up.
#pragma once

#include "platform/fmx/filter.h"
#include "platform/fmx/types.h"

namespace vantrel {

// A 3x3 matrix used with row vectors: (x, y) maps to x' = x m11 + y m21 + m31,
// y' = x m12 + y m22 + m32, w = x m13 + y m23 + m33.
struct TAffineMatrix {
  float m11 = 1, m12 = 0, m31 = 0;
  float m21 = 0, m22 = 1, m32 = 0;
  float m13 = 0, m23 = 0, m33 = 1;

  static TAffineMatrix Identity() { return {}; }
  static TAffineMatrix Translation(float AX, float AY);
  static TAffineMatrix Scaling(float AX, float AY);
  // Rotation by AAngle radians.
  static TAffineMatrix Rotation(float AAngle);
  static TAffineMatrix Zero();
  // The row-by-column product this x AOther.
  TAffineMatrix operator*(const TAffineMatrix& AOther) const;
  // The point through the matrix, the projective w taken as x m13 + y m23 + 1 and divided
  // out unless it is 0 or 1.
  TPointF Transform(const TPointF& APoint) const;
  float Determinant() const;
  // The identity when the determinant is (nearly) 0.
  TAffineMatrix Inverse() const;
};

// Rotation about a centre and a scale.
class TVantrelAffineFilter : public TFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;
  const TAffineMatrix& Matrix() const { return FMatrix; }
  const TAffineMatrix& InvMatrix() const { return FInvMatrix; }

 protected:
  void CalcSize(int& AWidth, int& AHeight) override;
  void LoadShaders() override;
  virtual void ComputeMatrix(float AWidth, float AHeight);
  // The output size of the corners through FMatrix; FMatrix then maps onto the output and
  // FInvMatrix back.
  void FitOutput(int& AWidth, int& AHeight);

  TAffineMatrix FMatrix;
  TAffineMatrix FInvMatrix;
};

// The unit square onto the quad of four corner points.
class TVantrelPerspectiveFilter : public TVantrelAffineFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;

 protected:
  void LoadShaders() override;
  void ComputeMatrix(float AWidth, float AHeight) override;
};

class TVantrelCropFilter : public TFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;

 protected:
  void CalcSize(int& AWidth, int& AHeight) override;
};

// Two passes of a 19-tap blur, along x and then along y.
class TVantrelGaussianBlurFilter : public TFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;

 protected:
  void LoadShaders() override;
};

// The blurred alpha of the picture filled with a colour.
class TVantrelGlowFilter : public TFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;

 protected:
  void LoadShaders() override;
};

// The glow inside the picture's shape.
class TVantrelInnerGlowFilter : public TVantrelGlowFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;

 protected:
  void LoadShaders() override;
};

// The picture mirrored upside down and fading out.
class TVantrelReflectionFilter : public TFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;
};

// A page turned over from one corner towards the mouse point: the input page, its back
// side and the target page revealed beneath.
class TVantrelSwipeFilter : public TFilter {
 public:
  static TFilterRec FilterAttr();
  void Construct(const TFilterRec& AAttr) override;

  // The fold geometry of the last size computation (normalised unless it stopped early).
  TPointF APoint() const { return FAPoint; }
  TPointF A1Point() const { return FA1Point; }
  TPointF BPoint() const { return FBPoint; }
  TPointF CPoint() const { return FCPoint; }
  TPointF LineAB() const { return FLineAB; }
  TPointF LineAB1() const { return FLineAB1; }
  float K() const { return FK; }
  float Length() const { return FLength; }

 protected:
  void CalcSize(int& AWidth, int& AHeight) override;
  void LoadShaders() override;

 private:
  void ComputeFold(float W, float H);

  TPointF FAPoint, FA1Point, FBPoint, FCPoint, FLineAB, FLineAB1;
  float FK = 0;
  float FLength = 0;
};

class TFilterManagerHack {
 public:
  // Empties the filter manager and registers the eight filters above.
  static void ReregisterFilters();
};

void InitializeFilterCustom();
void FinalizeFilterCustom();

}  // namespace vantrel
