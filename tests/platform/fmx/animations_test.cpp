// Property animations driven by explicit timer steps: every easing curve moving
// Position.X from 0 to 10 in one second, stopping, looping, reversing, delays, property
// names resolved through sub-objects and children, and key lookup.
#include "platform/fmx/animations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/fmx/controls3d.h"

namespace vantrel {
namespace {

using IT = TInterpolationType;
using AT = TAnimationType;

// The classic closed forms of the curves (in and out written out separately), t in 0..1.
double ReferenceIn(IT K, double T) {
  const double Pi = std::numbers::pi;
  switch (K) {
    case IT::Linear: return T;
    case IT::Quadratic: return T * T;
    case IT::Cubic: return T * T * T;
    case IT::Quartic: return std::pow(T, 4);
    case IT::Quintic: return std::pow(T, 5);
    case IT::Sinusoidal: return -std::cos(T * Pi / 2) + 1;
    case IT::Exponential: return std::pow(2, 10 * (T - 1));
    case IT::Circular: return -(std::sqrt(1 - T * T) - 1);
    case IT::Elastic: return -(std::pow(2, 10 * (T - 1)) * std::sin(((T - 1) - 0.075) * 2 * Pi / 0.3));
    case IT::Back: return T * T * (2.70158 * T - 1.70158);
    case IT::Bounce: break;
  }
  return 0;
}

double BounceOutReference(double T) {
  if (T < 1 / 2.75) return 7.5625 * T * T;
  if (T < 2 / 2.75) { T -= 1.5 / 2.75; return 7.5625 * T * T + 0.75; }
  if (T < 2.5 / 2.75) { T -= 2.25 / 2.75; return 7.5625 * T * T + 0.9375; }
  T -= 2.625 / 2.75;
  return 7.5625 * T * T + 0.984375;
}

double ReferenceOut(IT K, double T) {
  const double Pi = std::numbers::pi;
  const double U = T - 1;
  switch (K) {
    case IT::Linear: return T;
    case IT::Quadratic: return -T * (T - 2);
    case IT::Cubic: return U * U * U + 1;
    case IT::Quartic: return -(std::pow(U, 4) - 1);
    case IT::Quintic: return std::pow(U, 5) + 1;
    case IT::Sinusoidal: return std::sin(T * Pi / 2);
    case IT::Exponential: return -std::pow(2, -10 * T) + 1;
    case IT::Circular: return std::sqrt(1 - U * U);
    case IT::Elastic: return std::pow(2, -10 * T) * std::sin((T - 0.075) * 2 * Pi / 0.3) + 1;
    case IT::Back: return U * U * (2.70158 * U + 1.70158) + 1;
    case IT::Bounce: return BounceOutReference(T);
  }
  return 0;
}

double Reference(IT K, AT A, double T) {
  if (K == IT::Bounce && A == AT::In) return 1 - BounceOutReference(1 - T);
  switch (A) {
    case AT::In: return ReferenceIn(K, T);
    case AT::Out: return ReferenceOut(K, T);
    case AT::InOut: return T < 0.5 ? (K == IT::Bounce ? (1 - BounceOutReference(1 - 2 * T)) : ReferenceIn(K, 2 * T)) / 2
                                   : ReferenceOut(K, 2 * T - 1) / 2 + 0.5;
  }
  return 0;
}

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAnimationTimer::Get().SetEnabled(true);
    FControl.reset(New<TDummy>(static_cast<TComponent*>(nullptr)));
    FAnimation = New<TFloatAnimation>(static_cast<TComponent*>(nullptr));
    FAnimation->SetParent(FControl.get());
    FAnimation->SetPropertyName("Position.X");
    FAnimation->SetStartValue(0);
    FAnimation->SetStopValue(10);
    FAnimation->SetDuration(1);
    FAnimation->OnProcess = [this](TObject*) { ++FProcessed; };
    FAnimation->OnFinish = [this](TObject*) { ++FFinished; };
  }
  float X() const { return FControl->Position()->X(); }
  // Steps the timer in quarters of a second.
  void Quarters(int N) {
    for (int I = 0; I < N; ++I) TAnimationTimer::Get().Step(0.25);
  }

  TObjectPtr<TDummy> FControl;
  TFloatAnimation* FAnimation = nullptr;  // freed with its parent
  int FProcessed = 0;
  int FFinished = 0;
};

TEST_F(AnimationTest, EveryCurveMovesFromStartToStopInOneSecond) {
  for (int K = 0; K <= int(IT::Bounce); ++K)
    for (AT A : {AT::In, AT::Out, AT::InOut}) {
      SCOPED_TRACE(testing::Message() << "curve " << K << " type " << int(A));
      FControl->Position()->SetX(-1);
      FAnimation->SetInterpolation(IT(K));
      FAnimation->SetAnimationType(A);
      FFinished = 0;
      FAnimation->Start();
      EXPECT_TRUE(FAnimation->Running());
      EXPECT_NEAR(X(), 0, 1e-5);  // the first frame is applied at once
      for (double T : {0.25, 0.5, 0.75}) {
        Quarters(1);
        EXPECT_NEAR(X(), 10 * Reference(IT(K), A, T), 1e-4) << T;
      }
      Quarters(1);
      EXPECT_FLOAT_EQ(X(), 10);
      EXPECT_FALSE(FAnimation->Running());
      EXPECT_EQ(FFinished, 1);
      EXPECT_EQ(TAnimationTimer::Get().Count(), 0);
    }
}

TEST_F(AnimationTest, StopLoopAndReverse) {
  // Stop applies the end frame and finishes.
  FAnimation->Start();
  Quarters(1);
  FAnimation->Stop();
  EXPECT_FLOAT_EQ(X(), 10);
  EXPECT_EQ(FFinished, 1);
  EXPECT_FALSE(FAnimation->Running());

  // Inverse runs from the stop value to the start value; Stop then ends at the start.
  FAnimation->SetInverse(true);
  FAnimation->Start();
  EXPECT_FLOAT_EQ(X(), 10);
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), 7.5f);
  FAnimation->Stop();
  EXPECT_FLOAT_EQ(X(), 0);
  FAnimation->SetInverse(false);

  // A loop wraps to the start on the tick that reaches the end, and never finishes.
  FFinished = 0;
  FAnimation->SetLoop(true);
  FAnimation->Start();
  Quarters(3);
  EXPECT_FLOAT_EQ(X(), 7.5f);
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), 0);
  Quarters(2);
  EXPECT_FLOAT_EQ(X(), 5);
  EXPECT_TRUE(FAnimation->Running());
  EXPECT_EQ(FFinished, 0);
  FAnimation->Stop();

  // Auto-reverse without a loop: up in one second, down in the next, then done with
  // the inverse flag as it was.
  FAnimation->SetLoop(false);
  FAnimation->SetAutoReverse(true);
  FFinished = 0;
  FAnimation->Start();
  Quarters(4);
  EXPECT_FLOAT_EQ(X(), 10);
  EXPECT_TRUE(FAnimation->Running());
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), 7.5f);
  Quarters(3);
  EXPECT_FLOAT_EQ(X(), 0);
  EXPECT_FALSE(FAnimation->Running());
  EXPECT_EQ(FFinished, 1);
  EXPECT_FALSE(FAnimation->Inverse());

  // Auto-reverse with a loop swings back and forth.
  FAnimation->SetLoop(true);
  FAnimation->Start();
  Quarters(6);
  EXPECT_FLOAT_EQ(X(), 5);
  Quarters(4);
  EXPECT_FLOAT_EQ(X(), 5);
  EXPECT_TRUE(FAnimation->Running());
  FAnimation->Stop();
  EXPECT_FALSE(FAnimation->Inverse());
}

TEST_F(AnimationTest, DelayPauseAndTheTimer) {
  FControl->Position()->SetX(-1);
  FAnimation->SetDelay(0.5f);
  FAnimation->Start();
  EXPECT_EQ(FAnimation->NormalizedTime(), 0);
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), -1);  // still waiting
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), 0);  // the first frame when the delay is over
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), 2.5f);

  FAnimation->SetPause(true);
  Quarters(2);
  EXPECT_FLOAT_EQ(X(), 2.5f);
  FAnimation->SetPause(false);
  Quarters(1);
  EXPECT_FLOAT_EQ(X(), 5);

  // A start while the timer is off ends at once.
  FAnimation->Stop();
  TAnimationTimer::Get().SetEnabled(false);
  FAnimation->SetDelay(0);
  FFinished = 0;
  FAnimation->Start();
  EXPECT_FALSE(FAnimation->Running());
  EXPECT_FLOAT_EQ(X(), 10);
  EXPECT_EQ(FFinished, 1);
  TAnimationTimer::Get().SetEnabled(true);

  // No duration: the end frame at once. Enabled starts and stops.
  FAnimation->SetDuration(0);
  FControl->Position()->SetX(3);
  FAnimation->Start();
  EXPECT_FLOAT_EQ(X(), 10);
  EXPECT_FALSE(FAnimation->Running());
  FAnimation->SetDuration(1);
  FAnimation->SetEnabled(false);  // still on from the last timed start
  FAnimation->SetEnabled(true);
  EXPECT_TRUE(FAnimation->Running());
  FAnimation->SetEnabled(false);
  EXPECT_FALSE(FAnimation->Running());

  // A hidden parent does not animate.
  FControl->SetVisible(false);
  FAnimation->Start();
  EXPECT_FALSE(FAnimation->Running());
}

// OnProcess may free its animation wherever it is raised: nothing of it is read afterwards,
// and no OnFinish follows.
TEST_F(AnimationTest, OnProcessMayFreeItsAnimation) {
  enum TCase { StartWithoutDuration, Start, Stop, LastStep };
  for (const bool LDelete : {false, true})  // Free, or a plain delete
  for (const TCase LCase : {StartWithoutDuration, Start, Stop, LastStep}) {
    SCOPED_TRACE(int(LCase) + (LDelete ? 10 : 0));
    if (!FAnimation) SetUp();
    bool LArmed = false;
    FAnimation->OnProcess = [this, &LArmed, LDelete](TObject*) {
      if (!LArmed) return;
      if (LDelete)
        delete FAnimation;
      else
        FAnimation->Free();
      FAnimation = nullptr;
    };
    FFinished = 0;
    if (LCase == StartWithoutDuration) FAnimation->SetDuration(0);
    if (LCase == Start || LCase == StartWithoutDuration) LArmed = true;
    FAnimation->Start();
    if (LCase == Stop) {
      LArmed = true;
      FAnimation->Stop();
    }
    if (LCase == LastStep) {
      Quarters(3);
      LArmed = true;
      Quarters(1);
    }
    EXPECT_EQ(FAnimation, nullptr);
    EXPECT_EQ(FFinished, 0);
    Quarters(1);  // the timer has nothing left of it
  }
}

// An animation styled "caret" (in any case) takes every twelfth step of the timer, with
// that step's length; the others take every step. Its Tag counts the steps.
TEST_F(AnimationTest, ACaretAnimationTakesEveryTwelfthStep) {
  for (const char* LStyle : {"caret", "CARET", "Caret"}) {
    SCOPED_TRACE(LStyle);
    TObjectPtr<TDummy> LCaretControl(New<TDummy>(static_cast<TComponent*>(nullptr)));
    TFloatAnimation* LCaret = New<TFloatAnimation>(static_cast<TComponent*>(nullptr));
    LCaret->SetParent(LCaretControl.get());
    LCaret->SetStyleName(LStyle);
    LCaret->SetPropertyName("Position.X");
    LCaret->SetStopValue(10);
    LCaret->SetDuration(100);
    FAnimation->SetDuration(100);
    FAnimation->SetStyleName("caretless");
    FControl->Position()->SetX(0);
    LCaret->Start();
    FAnimation->Start();
    for (int I = 0; I < 24; ++I) TAnimationTimer::Get().Step(1);
    EXPECT_FLOAT_EQ(LCaretControl->Position()->X(), 10 * 2 / 100.0f);
    EXPECT_FLOAT_EQ(X(), 10 * 24 / 100.0f);
    EXPECT_EQ(LCaret->Tag(), 24);
    EXPECT_EQ(FAnimation->Tag(), 0);
    LCaret->Stop();
    FAnimation->Stop();
  }
}

TEST_F(AnimationTest, PropertyNamesResolveFromTheParent) {
  TDummy* Child = New<TDummy>(static_cast<TComponent*>(nullptr));
  Child->SetName("Cube1");
  Child->SetParent(FControl.get());

  struct Case {
    const char* Name;
    bool Found;
  };
  for (const Case& C : {Case{"Position.X", true}, Case{"position.x", true}, Case{"Opacity", true},
                        Case{"cube1.Opacity", true}, Case{"Cube1.Scale.Z", true}, Case{"Position.W", false},
                        Case{"Nothing", false}, Case{"Cube2.Opacity", false}, Case{"Position", false},
                        Case{"Visible", false}, Case{"", false}}) {
    SCOPED_TRACE(C.Name);
    FAnimation->SetPropertyName(C.Name);
    if (C.Found) {
      EXPECT_NO_THROW(FAnimation->Start());
      FAnimation->Stop();
    } else {
      // A name that leads nowhere, or to a property that is not a number, is an error
      // that names it; nothing starts.
      try {
        FAnimation->Start();
        ADD_FAILURE() << "no error";
      } catch (const EPropertyError& E) {
        EXPECT_NE(std::string(E.Message()).find("\"" + std::string(C.Name) + "\""), std::string::npos) << E.Message();
      }
      EXPECT_FALSE(FAnimation->Running());
    }
  }
  FAnimation->SetPropertyName("Cube1.Scale.Z");
  FAnimation->Start();
  Quarters(2);
  EXPECT_FLOAT_EQ(Child->Scale()->Z(), 5);
  // The target goes away while running: the animation forgets it and writes nothing.
  Child->Free();
  EXPECT_EQ(FAnimation->Instance(), nullptr);
  EXPECT_NO_THROW(Quarters(2));
}

TEST(KeysTest, FindKeysGivesTheFirstEnclosingPair) {
  TObjectPtr<TKeys> LKeys(New<TKeys>(TKey::ClassInfo()));
  TKey *A = nullptr, *B = nullptr;
  EXPECT_FALSE(LKeys->FindKeys(0, A, B));
  for (float K : {0.0f, 0.5f, 0.5f, 1.0f}) static_cast<TKey*>(LKeys->Add())->SetKey(K);
  struct Case {
    float Time;
    int First;  // -1: none
  };
  for (const Case& C : {Case{0, 0}, Case{0.25f, 0}, Case{0.5f, 0}, Case{0.75f, 2}, Case{1, 2}, Case{1.5f, -1},
                        Case{-0.1f, -1}}) {
    const bool LFound = LKeys->FindKeys(C.Time, A, B);
    EXPECT_EQ(LFound, C.First >= 0) << C.Time;
    if (LFound) {
      EXPECT_EQ(A, LKeys->Keys(C.First)) << C.Time;
      EXPECT_EQ(B, LKeys->Keys(C.First + 1)) << C.Time;
    }
  }
}

}  // namespace
}  // namespace vantrel
