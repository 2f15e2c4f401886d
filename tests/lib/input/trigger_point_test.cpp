/*
 * Tests the trigger point manager, which finds the nearest enabled point reached from a position,
 * either along a view ray within a tolerance or by distance alone, inside each point's range. Each
 * call to ClosestTriggerPoint fires OnTriggered on the point it returns, and fires OnUnTriggered
 * on the previously found point when that point is no longer the one found. The manager remembers
 * that point as LastTriggerPoint and forgets it when the point is removed. The tests also cover
 * handlers that remove points or free the manager mid-call, points that follow a control, and
 * setting clamps.
 */
#include "lib/input/controller_input_trigger_point.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fmx/controls3d.h"
#include "platform/rtl/log.h"

namespace vantrel {
namespace {

class TriggerPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FRoot.reset(New<TComponent>(nullptr));
    FManager = New<TVantrelTriggerPointManager>(FRoot.get());
  }
  // Records every event as "name+" (triggered) or "name-" (left).
  void Watch(TVantrelTriggerPoint* APoint) {
    APoint->OnTriggered = [this](TVantrelTriggerPointManager*, const TPoint3D&, const TPoint3D&,
                                 TVantrelTriggerPoint* P, float) { FEvents.push_back(P->DisplayName() + "+"); };
    APoint->OnUnTriggered = [this](TVantrelTriggerPointManager*, const TPoint3D&, const TPoint3D&,
                                   TVantrelTriggerPoint* P, float) { FEvents.push_back(P->DisplayName() + "-"); };
  }
  // Queries the manager and checks that its returned flag agrees with whether a point was handed
  // out. The view direction defaults to +Z.
  TVantrelTriggerPoint* Closest(const TPoint3D& APos, const TPoint3D& ADir = {0, 0, 1}, float* ADistance = nullptr) {
    TVantrelTriggerPoint* LPoint = nullptr;
    float LDistance = -1;
    const bool LFound = FManager->ClosestTriggerPoint(APos, ADir, LPoint, LDistance);
    EXPECT_EQ(LFound, LPoint != nullptr);
    if (ADistance) *ADistance = LDistance;
    return LPoint;
  }

  TObjectPtr<TComponent> FRoot;
  TVantrelTriggerPointManager* FManager = nullptr;
  std::vector<std::string> FEvents;
};

// Door at (0,0,5) with range 10: looking +Z from the origin it is 5 away. The range excludes its
// boundary, so a range of 5 misses it at 5 but catches it at 4.99.
TEST_F(TriggerPointTest, AViewRayReachesAPointWithinToleranceAndRange) {
  TVantrelTriggerPoint* P = FManager->AddTriggerPoint("door", {0, 0, 5}, 0.5f, 10);
  float D = 0;
  EXPECT_EQ(Closest({0, 0, 0}, {0, 0, 1}, &D), P);
  EXPECT_FLOAT_EQ(D, 5);
  EXPECT_EQ(Closest({0, 0, 0}, {1, 0, 0}), nullptr);     // looking away
  P->SetDistance(5);
  EXPECT_EQ(Closest({0, 0, 0}, {0, 0, 1}), nullptr);     // exactly at the range: out
  EXPECT_EQ(Closest({0, 0, 0.01f}, {0, 0, 1}), P);
  P->SetEnabled(false);
  EXPECT_EQ(Closest({0, 0, 1}), nullptr);

  // 25 away, the ray passes exactly 30 from the point at that range.
  TVantrelTriggerPoint* Q = FManager->AddTriggerPoint("far", {24, 0, 7}, 30, 100);
  // P is disabled, so Q wins. The origin is 25 from (24,0,7), and the ray's point 25 along is
  // (0,0,25), which lies exactly 30 from Q. A tolerance of 30 therefore counts as in, while 29.99
  // does not.
  EXPECT_EQ(Closest({0, 0, 0}, {0, 0, 1}, &D), Q);
  EXPECT_FLOAT_EQ(D, 25);
  Q->SetTolerance(29.99f);
  EXPECT_EQ(Closest({0, 0, 0}, {0, 0, 1}), nullptr);
}

TEST_F(TriggerPointTest, WithoutViewDirectionOnlyTheDistanceCounts) {
  TVantrelTriggerPoint* P = FManager->AddTriggerPoint("chest", {3, 0, 0}, 0, 4);
  P->SetLookInDirection(false);
  // The view direction is ignored here, so looking -Z still finds the chest 3 away within its
  // range of 4.
  EXPECT_EQ(Closest({0, 0, 0}, {0, 0, -1}), P);
  EXPECT_EQ(Closest({-2, 0, 0}), nullptr);
  P->SetTolerance(0.5f);  // reach doubles
  // With the reach doubled to 8, the point 7 away at (-4,0,0) is found.
  EXPECT_EQ(Closest({-4, 0, 0}), P);
  // The default tolerance puts it in reach at any range, which is worth a warning.
  TLogCapture LLog;
  P->SetTolerance(5);
  EXPECT_EQ(Closest({900, 0, 0}), P);
  EXPECT_EQ(Closest({901, 0, 0}), P);
  // Two queries produce only one warning.
  EXPECT_EQ(LLog.Count("<WARNING> trigger point \"chest\" is in reach at any distance"), 1);
}

TEST_F(TriggerPointTest, TheNearestPointWinsTheFirstOfEquals) {
  TVantrelTriggerPoint* A = FManager->AddTriggerPoint("A", {0, 0, 4}, 1, 100);
  TVantrelTriggerPoint* B = FManager->AddTriggerPoint("B", {0, 0, 4}, 1, 100);
  TVantrelTriggerPoint* C = FManager->AddTriggerPoint("C", {0, 0, 2}, 1, 100);
  EXPECT_EQ(Closest({0, 0, 0}), C);
  C->SetEnabled(false);
  // With C disabled, A and B tie at 4, and A is returned because it was added first.
  EXPECT_EQ(Closest({0, 0, 0}), A);
  (void)B;
}

TEST_F(TriggerPointTest, LeavingAPointForAnotherUntriggersItFirst) {
  TVantrelTriggerPoint* A = FManager->AddTriggerPoint("A", {0, 0, 2}, 1, 3);
  TVantrelTriggerPoint* B = FManager->AddTriggerPoint("B", {10, 0, 2}, 1, 3);
  Watch(A);
  Watch(B);
  // The same point found twice fires OnTriggered each time, not only on a change.
  Closest({0, 0, 0});
  Closest({0, 0, 0});
  Closest({10, 0, 0});
  Closest({50, 0, 0});
  // A second query with nothing in reach fires nothing, because B was already left.
  Closest({50, 0, 0});
  EXPECT_EQ(FEvents, (std::vector<std::string>{"A+", "A+", "A-", "B+", "B-"}));
  EXPECT_EQ(FManager->LastTriggerPoint(), nullptr);

  // A disabled manager finds nothing and forgets nothing.
  Closest({0, 0, 0});
  FManager->SetEnabled(false);
  // The query finds nothing while disabled, yet LastTriggerPoint still holds A and no
  // OnUnTriggered fires.
  EXPECT_EQ(Closest({10, 0, 0}), nullptr);
  EXPECT_EQ(FManager->LastTriggerPoint(), A);
  // Removing the last point found forgets it, by name or through the collection.
  FManager->RemoveTriggerPoint("A");
  EXPECT_EQ(FManager->LastTriggerPoint(), nullptr);
  FManager->SetEnabled(true);
  Closest({10, 0, 0});
  // After A was removed, B sits at index 0, so this deletes the point just found.
  FManager->Items()->Delete(0);
  EXPECT_EQ(FManager->LastTriggerPoint(), nullptr);
  FManager->ClearTriggerPoints();
  EXPECT_EQ(FManager->Items()->Count(), 0);
}

// The found point and its distance are handed out before OnTriggered, which may read them.
TEST_F(TriggerPointTest, TheOutValuesAreSetBeforeOnTriggered) {
  TVantrelTriggerPoint* P = FManager->AddTriggerPoint("door", {0, 0, 5}, 0.5f, 10);
  TVantrelTriggerPoint* LPoint = nullptr;
  float LDistance = -1;
  TVantrelTriggerPoint* LSeenPoint = nullptr;
  float LSeenDistance = -1;
  P->OnTriggered = [&](TVantrelTriggerPointManager*, const TPoint3D&, const TPoint3D&, TVantrelTriggerPoint*,
                       float) {
    LSeenPoint = LPoint;
    LSeenDistance = LDistance;
  };
  EXPECT_TRUE(FManager->ClosestTriggerPoint({0, 0, 0}, {0, 0, 1}, LPoint, LDistance));
  EXPECT_EQ(LSeenPoint, P);
  EXPECT_FLOAT_EQ(LSeenDistance, 5);
}

// Handlers that remove points, the point being found or the manager itself: nothing
// freed is raised, returned or remembered.
TEST_F(TriggerPointTest, HandlersThatRemovePointsOrTheManagerLeaveNothingFreedBehind) {
  using TChange = std::function<void(TVantrelTriggerPointManager*, TVantrelTriggerPoint*)>;
  struct TCase {
    const char* Name;
    bool OnLeavingA;  // else on reaching B
    TChange Change;
  };
  const std::vector<TCase> LCases = {
      {"leaving A clears all", true, [](auto* M, auto*) { M->ClearTriggerPoints(); }},
      {"leaving A removes B", true, [](auto* M, auto*) { M->RemoveTriggerPoint("B"); }},
      {"leaving A frees the manager", true, [](auto* M, auto*) { M->Free(); }},
      {"B removes itself", false, [](auto* M, auto* P) { M->RemoveTriggerPoint(P->DisplayName()); }},
      {"B deletes itself through the collection", false, [](auto*, auto* P) { P->Free(); }},
      {"reaching B clears all", false, [](auto* M, auto*) { M->ClearTriggerPoints(); }},
      {"reaching B frees the manager", false, [](auto* M, auto*) { M->Free(); }},
  };
  // Each case gets a fresh manager with A reached from the origin and B at (20,0,5). B lies 5
  // along the ray from (20,0,0), well within its range of 10.
  for (const TCase& C : LCases) {
    SCOPED_TRACE(C.Name);
    FManager = New<TVantrelTriggerPointManager>(FRoot.get());
    TVantrelTriggerPoint* A = FManager->AddTriggerPoint("A", {0, 0, 5}, 1, 10);
    TVantrelTriggerPoint* B = FManager->AddTriggerPoint("B", {20, 0, 5}, 1, 10);
    int LBFired = 0;
    bool LManagerGone = false;
    auto LChange = [&](TVantrelTriggerPointManager* M, TVantrelTriggerPoint* P) {
      // Worked out before the change runs, so it does not depend on anything the change frees.
      const bool LFrees = std::string(C.Name).find("frees the manager") != std::string::npos;
      C.Change(M, P);
      LManagerGone = LFrees;
    };
    B->OnTriggered = [&](TVantrelTriggerPointManager* M, const TPoint3D&, const TPoint3D&, TVantrelTriggerPoint* P,
                         float) {
      ++LBFired;
      if (!C.OnLeavingA) LChange(M, P);
    };
    if (C.OnLeavingA)
      A->OnUnTriggered = [&](TVantrelTriggerPointManager* M, const TPoint3D&, const TPoint3D&,
                             TVantrelTriggerPoint* P, float) { LChange(M, P); };
    EXPECT_EQ(Closest({0, 0, 0}), A);
    TVantrelTriggerPointManager* LManager = FManager;
    // Preset to A so the test can see the call overwrite it.
    TVantrelTriggerPoint* LPoint = A;
    float LDistance = -1;
    // B is in reach, yet the call returns false. Either A's untrigger removed B or the manager
    // before B was tried, or B's own handler removed it after firing once.
    EXPECT_FALSE(LManager->ClosestTriggerPoint({20, 0, 0}, {0, 0, 1}, LPoint, LDistance));
    EXPECT_EQ(LPoint, nullptr);
    // When nothing is returned, the distance is reset to 0 rather than left at its preset value.
    EXPECT_EQ(LDistance, 0);
    EXPECT_EQ(LBFired, C.OnLeavingA ? 0 : 1);
    // After the manager is freed, nothing of it may be read.
    if (LManagerGone) continue;
    EXPECT_EQ(LManager->LastTriggerPoint(), nullptr);
    // The manager goes on: a point added now is found, and nothing freed is left.
    TVantrelTriggerPoint* LCoin = LManager->AddTriggerPoint("coin", {20, 0, 3}, 1, 10);
    // The coin is 3 away along +Z from (20,0,0).
    EXPECT_EQ(Closest({20, 0, 0}), LCoin);
    LManager->Free();
  }
}

TEST_F(TriggerPointTest, ADynamicPointFollowsItsControlUntilTheControlGoes) {
  auto* LControl = New<TControl3D>(FRoot.get());
  LControl->Position()->SetPoint({0, 0, 10});
  FManager->SetRelatedControl(LControl);
  // The point sits at the control's position plus the offset (0,1,0), which is (0,1,10), so it
  // lies 10 ahead of (0,1,0).
  TVantrelTriggerPoint* P = FManager->AddTriggerPoint("npc", LControl, {0, 1, 0}, 0.5f, 20);
  EXPECT_EQ(P->Kind(), TVantrelTriggerPointKind::DynamicTriggerPoint);
  float D = 0;
  EXPECT_EQ(Closest({0, 1, 0}, {0, 0, 1}, &D), P);
  EXPECT_FLOAT_EQ(D, 10);
  // Freeing the control clears both the point's and the manager's references to it.
  LControl->Free();
  EXPECT_EQ(P->Control(), nullptr);
  EXPECT_EQ(FManager->RelatedControl(), nullptr);
  // Without its control, the point stands at its offset alone, 1 away along +Y from the origin.
  EXPECT_EQ(Closest({0, 0, 0}, {0, 1, 0}, &D), P);  // now at its offset
  EXPECT_FLOAT_EQ(D, 1);
}

TEST_F(TriggerPointTest, SettingsClampAndCopy) {
  // The tolerance is clamped to at most 100, and the distance to between 0 and 1000.
  TVantrelTriggerPoint* P = FManager->AddTriggerPoint("p", {1, 2, 3}, 150, -1);
  EXPECT_EQ(P->Tolerance(), 100);
  EXPECT_EQ(P->Distance(), 0);
  P->SetDistance(5000);
  EXPECT_EQ(P->Distance(), 1000);
  P->SetTag(7);
  P->Data = TValue::From(std::string("loot"));
  TVantrelTriggerPoint* Q = FManager->Items()->Add();
  // A point added through the collection starts with tolerance 5, distance 1, and looking in
  // direction on.
  EXPECT_EQ(Q->Tolerance(), 5);
  EXPECT_EQ(Q->Distance(), 1);
  EXPECT_TRUE(Q->LookInDirection());
  Q->Assign(P);
  EXPECT_EQ(Q->DisplayName(), "p");
  EXPECT_EQ(Q->Position()->Point(), TPoint3D(1, 2, 3));
  EXPECT_EQ(Q->Tolerance(), 100);
  EXPECT_EQ(Q->Tag(), 7);
  EXPECT_EQ(Q->Data.AsString(), "loot");

  // Kind 5 is neither static nor dynamic, so querying the point throws.
  P->SetKind(static_cast<TVantrelTriggerPointKind>(5));
  float D = 0;
  EXPECT_THROW(
      {
        try {
          P->IsLookingTowards({}, {0, 0, 1}, D);
        } catch (const Exception& E) {
          EXPECT_EQ(E.Message(), "undefined trigger point kind: static or dynamic are only supported");
          // Rethrown so EXPECT_THROW sees the exception after its message has been checked.
          throw;
        }
      },
      Exception);
}

}  // namespace
}  // namespace vantrel
