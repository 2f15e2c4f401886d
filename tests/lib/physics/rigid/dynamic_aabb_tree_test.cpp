// Dynamic AABB tree and broad phase against a brute-force pair finder.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

#include "lib/physics/rigid/broad_phase.h"
#include "lib/physics/rigid/dynamic_aabb_tree.h"
#include "platform/rtl/sysutils.h"
#include "rigid_test_support.h"

namespace vantrel {
namespace {

using namespace vantrel::testing;

class TCollect : public TRigidQueryCallbackObject {
 public:
  std::set<int32_t> Ids;
  int Limit = 1 << 30;
  bool TreeCallBack(int32_t AIndex) override {
    Ids.insert(AIndex);
    return static_cast<int>(Ids.size()) < Limit;
  }
};

TRigidAABB Grow(const TRigidAABB& B, float M) { return {B.Min - TRigidVec3(M, M, M), B.Max + TRigidVec3(M, M, M)}; }

// Every inner node's children differ in height by at most one, heights and boxes add up.
int CheckBalance(const TRigidDynamicAABBTree& T, int32_t I) {
  const auto& N = T.Node(I);
  if (N.IsLeaf()) {
    EXPECT_EQ(N.Height, 0);
    return 0;
  }
  const int L = CheckBalance(T, N.Left), R = CheckBalance(T, N.Right);
  EXPECT_LE(std::abs(L - R), 1) << "node " << I;
  EXPECT_EQ(N.Height, 1 + std::max(L, R));
  EXPECT_TRUE(N.AABB.Contains(T.Node(N.Left).AABB));
  EXPECT_TRUE(N.AABB.Contains(T.Node(N.Right).AABB));
  EXPECT_EQ(T.Node(N.Left).Parent, I);
  EXPECT_EQ(T.Node(N.Right).Parent, I);
  return N.Height;
}

TEST(RigidDynamicAABBTree, FatBoxesAndUpdates) {
  TRigidDynamicAABBTree T;
  T.Validate();
  const int32_t Id = T.Insert({{0, 0, 0}, {1, 1, 1}}, nullptr, nullptr);
  EXPECT_EQ(T.GetFatAABB(Id).Min, TRigidVec3(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(T.GetFatAABB(Id).Max, TRigidVec3(1.5f, 1.5f, 1.5f));
  EXPECT_FALSE(T.Update(Id, {{0.2f, 0.2f, 0.2f}, {1.2f, 1.2f, 1.2f}}));
  EXPECT_TRUE(T.Update(Id, {{0.6f, 0, 0}, {1.6f, 1, 1}}));
  EXPECT_NEAR(T.GetFatAABB(Id).Min.X, 0.1f, 1e-6f);
  EXPECT_NEAR(T.GetFatAABB(Id).Max.X, 2.1f, 1e-6f);
  EXPECT_EQ(T.GetFatAABB(Id).Min.Y, -0.5f);
  EXPECT_EQ(T.GetFatAABB(Id).Max.Z, 1.5f);
  EXPECT_THROW(T.GetUserData(5000), Exception);
}

TEST(RigidDynamicAABBTree, LogAndGrowth) {
  TRigidDynamicAABBTree T;
  T.Insert({{0, 0, 0}, {1, 1, 1}}, nullptr, nullptr);
  T.Insert({{5, 0, 0}, {6, 1, 1}}, nullptr, nullptr);
  EXPECT_EQ(T.Log(), "2\r\n    0\r\n    1\r\n");
  // n leaves take 2n - 1 nodes: the 513th leaf doubles the pool.
  for (int i = 2; i < 512; ++i) T.Insert({{i * 2.0f, 0, 0}, {i * 2.0f + 1, 1, 1}}, nullptr, nullptr);
  EXPECT_EQ(T.Capacity(), 1024);
  T.Insert({{-10, 0, 0}, {-9, 1, 1}}, nullptr, nullptr);
  EXPECT_EQ(T.Capacity(), 2048);
  T.Validate();
  CheckBalance(T, T.Root());
  // A callback that stops at once sees one leaf.
  TCollect C;
  C.Limit = 1;
  T.Query(C, TRigidAABB{{-100, -100, -100}, {2000, 100, 100}});
  EXPECT_EQ(C.Ids.size(), 1u);
}

TEST(RigidDynamicAABBTree, RandomOperationsAgreeWithBruteForce) {
  TRigidDynamicAABBTree T;
  std::map<int32_t, TRigidAABB> Live;  // fat boxes as the tree should hold them
  std::mt19937 R(1234);
  std::uniform_real_distribution<float> P(-50, 50), S(0.1f, 4.0f);
  auto RandomBox = [&] {
    const TRigidVec3 C{P(R), P(R), P(R)}, E{S(R), S(R), S(R)};
    return TRigidAABB{C - E, C + E};
  };
  for (int Op = 0; Op < 1000; ++Op) {
    const int Kind = Live.size() < 20 ? 0 : static_cast<int>(R() % 3);
    if (Kind == 0) {
      const TRigidAABB B = RandomBox();
      Live[T.Insert(B, nullptr, nullptr)] = Grow(B, TRigidDynamicAABBTree::FatMargin);
    } else {
      auto It = Live.begin();
      std::advance(It, R() % Live.size());
      if (Kind == 1) {
        T.Remove(It->first);
        Live.erase(It);
      } else {
        // A small move stays inside the fat box; a big one re-inserts.
        TRigidAABB B = It->second;
        const float D = (R() % 2) ? 0.3f : 5.0f;
        B = {B.Min + TRigidVec3(D, 0, 0) + TRigidVec3(0.5f, 0.5f, 0.5f), B.Max + TRigidVec3(D, 0, 0) - TRigidVec3(0.5f, 0.5f, 0.5f)};
        const bool Moved = T.Update(It->first, B);
        EXPECT_EQ(Moved, !It->second.Contains(B));
        if (Moved) It->second = Grow(B, TRigidDynamicAABBTree::FatMargin);
      }
    }
    T.Validate();
    if (Op % 50 == 0 && T.Root() >= 0) CheckBalance(T, T.Root());
    // A box query and a segment query against brute force.
    const TRigidAABB Q = RandomBox();
    TCollect C;
    T.Query(C, Q);
    std::set<int32_t> Expected;
    for (const auto& [Id, B] : Live)
      if (RigidAABBOverlap(B, Q)) Expected.insert(Id);
    ASSERT_EQ(C.Ids, Expected) << "box query after op " << Op;
    for (const auto& [Id, B] : Live) EXPECT_EQ(T.GetFatAABB(Id).Min, B.Min);
    TRigidRaycastData Ray;
    Ray.Set({P(R), P(R), P(R)}, {P(R), P(R), P(R)}, 1.0f);
    TCollect RC;
    T.Query(RC, Ray);
    for (const auto& [Id, B] : Live) {
      // The segment meets the box exactly when its slab interval meets [0, 1].
      const float Hit = B.Raycast(Ray);
      const bool Inside = B.Contains(Ray.Start);
      if (Inside || (Hit >= 0.0f && Hit <= 1.0f)) {
        EXPECT_TRUE(RC.Ids.count(Id)) << "segment query after op " << Op;
      }
    }
  }
  // Balanced: the height stays logarithmic.
  EXPECT_LE(T.Height(), 2 * static_cast<int>(std::ceil(std::log2(Live.size() + 1))) + 2);
}

std::pair<const void*, const void*> OrderedPair(const void* A, const void* B) {
  return A < B ? std::pair{A, B} : std::pair{B, A};
}

// The broad phase, through a scene: after every collision test and pair search, the
// contacts are exactly the pairs whose fat boxes overlap, one constraint per pair.
TEST(RigidBroadPhase, PairsAgreeWithBruteForceAndAreReportedOnce) {
  auto S = MakeScene();
  std::mt19937 R(99);
  std::uniform_real_distribution<float> P(-15, 15), Rad(0.3f, 1.5f);
  std::vector<TRigidBody*> Bodies;
  for (int Op = 0; Op < 1000; ++Op) {
    const int Kind = Bodies.size() < 30 ? 0 : static_cast<int>(R() % 3);
    if (Kind == 0) {
      TRigidBody* B = AddBody(*S, eDynamicBody, {P(R), P(R), P(R)});
      if (R() % 2) {
        AddSphere(B, Rad(R));
      } else {
        AddBox(B, {Rad(R), Rad(R), Rad(R)});
      }
      Bodies.push_back(B);
    } else {
      const size_t I = R() % Bodies.size();
      if (Kind == 1) {
        S->RemoveBody(Bodies[I]);
        Bodies.erase(Bodies.begin() + static_cast<std::ptrdiff_t>(I));
      } else {
        Bodies[I]->SetTransform(Bodies[I]->WorldCenter() + TRigidVec3(P(R), P(R), P(R)) * 0.1f);
      }
    }
    auto& M = S->GetContactManager();
    M.TestCollisions();
    M.FindNewContacts();
    std::set<std::pair<const void*, const void*>> Found;
    for (auto* C = M.GetFirstContact(); C; C = C->Next) {
      const auto Key = OrderedPair(C->A, C->B);
      EXPECT_TRUE(Found.insert(Key).second) << "pair reported twice after op " << Op;
    }
    std::set<std::pair<const void*, const void*>> Expected;
    auto& Tree = M.GetBroadPhase().GetTree();
    for (size_t i = 0; i < Bodies.size(); ++i)
      for (size_t j = i + 1; j < Bodies.size(); ++j) {
        const TRigidCollider *A = Bodies[i]->GetFirstCollider(), *B = Bodies[j]->GetFirstCollider();
        if (RigidAABBOverlap(Tree.GetFatAABB(A->BroadPhaseIndex()), Tree.GetFatAABB(B->BroadPhaseIndex())))
          Expected.insert(OrderedPair(A, B));
      }
    ASSERT_EQ(Found, Expected) << "after op " << Op;
    EXPECT_EQ(M.ContactCount(), static_cast<int32_t>(Expected.size()));
  }
}

TEST(RigidBroadPhase, MovedLeavesOnlyAndTouchingCounts) {
  TRigidBroadPhase BP(nullptr);
  TRigidBoxCollider A, B, C;
  BP.InsertCollider(&A, {{0, 0, 0}, {1, 1, 1}});
  BP.InsertCollider(&B, {{2, 0, 0}, {3, 1, 1}});  // fat boxes touch at x = 1.5
  BP.InsertCollider(&C, {{0.5f, 0, 0}, {1.5f, 1, 1}});
  EXPECT_TRUE(BP.TestOverlap(A.BroadPhaseIndex(), B.BroadPhaseIndex()));
  BP.UpdatePairs();
  // Three leaves that all moved: each pair found from both sides, sorted.
  std::vector<TRigidContactPair> Distinct = BP.Pairs();
  Distinct.erase(std::unique(Distinct.begin(), Distinct.end()), Distinct.end());
  const int32_t a = A.BroadPhaseIndex(), b = B.BroadPhaseIndex(), c = C.BroadPhaseIndex();
  ASSERT_LT(a, b);
  ASSERT_LT(b, c);
  ASSERT_EQ(Distinct.size(), 3u);
  EXPECT_EQ(Distinct[0], (TRigidContactPair{a, b}));
  EXPECT_EQ(Distinct[1], (TRigidContactPair{a, c}));
  EXPECT_EQ(Distinct[2], (TRigidContactPair{b, c}));
  // A move within the fat box queries nothing in the next update.
  BP.Update(A.BroadPhaseIndex(), {{0.1f, 0, 0}, {1.1f, 1, 1}});
  EXPECT_EQ(BP.MoveCount(), 0u);
  // A removed leaf is not queried under its old id.
  BP.Update(C.BroadPhaseIndex(), {{5, 0, 0}, {6, 1, 1}});
  BP.RemoveCollider(&C);
  EXPECT_EQ(BP.MoveCount(), 0u);
}

}  // namespace
}  // namespace vantrel
