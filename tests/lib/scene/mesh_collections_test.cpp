// Mesh instances: the matrix cache the context draws from (the mesh's own element, items,
// raw instances), deletion by item or cache index, and the items' pose handling.
#include <gtest/gtest.h>

#include <numbers>

#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"
#include "support/test_support.h"

namespace vantrel {
namespace {

using testing::RaisedMessage;

using testing::Pi;

class InstancesTest : public ::testing::Test {
 protected:
  TMatrix3D Move(float AX) { return TMatrix3D::CreateTranslation({AX, 0, 0}); }
  TObjectPtr<TVantrelMesh> FMesh{New<TVantrelMesh>(static_cast<TComponent*>(nullptr))};
  TVantrelMeshInstances* I() { return FMesh->Instances(); }
};

TEST_F(InstancesTest, TheCacheHoldsTheMeshThenItsInstances) {
  // Without instances the mesh draws once.
  EXPECT_EQ(I()->CachedInstancesCount(), 1);
  EXPECT_EQ(I()->GetInstance(0), TMatrix3D::Identity);
  EXPECT_EQ(RaisedMessage([&] { I()->GetInstance(1); }), "failed to get instance transformation - invalid instance index");
  EXPECT_EQ(RaisedMessage([&] { I()->SetInstance(-1, Move(1)); }),
            "failed to set instance transformation - invalid instance index");

  // Raw instances live in the cache only: the first one gets index 1.
  EXPECT_EQ(FMesh->AddInstance(Move(1)), 1);
  EXPECT_EQ(FMesh->AddInstance(Move(2)), 2);
  EXPECT_EQ(I()->ToArray(), (std::vector<TMatrix3D>{TMatrix3D::Identity, Move(1), Move(2)}));
  // An item replaces the cache with the items' transforms, dropping the raw ones.
  EXPECT_EQ(FMesh->AddInstanceItem("A", Move(5)), 0);
  EXPECT_EQ(I()->ToArray(), (std::vector<TMatrix3D>{TMatrix3D::Identity, Move(5)}));
  EXPECT_EQ(I()->Items(0)->Position()->Point(), TPoint3D(5, 0, 0));
  FMesh->SetInstance(1, Move(7));
  EXPECT_EQ(FMesh->GetInstance(1), Move(7));
  EXPECT_FALSE(FMesh->DeleteInstance(1));
  EXPECT_TRUE(FMesh->DeleteInstance(0));
  EXPECT_EQ(I()->CachedInstancesCount(), 1);
  FMesh->ClearInstances();
  EXPECT_EQ(I()->ToArray(), std::vector<TMatrix3D>{TMatrix3D::Identity});
  EXPECT_TRUE(I()->CacheUpdated());
}

TEST_F(InstancesTest, CopyingItemsRemakesTheSourceItemsMatrices) {
  TVantrelMeshInstance* LItem = FMesh->AddInstanceItem("A");
  LItem->Position()->SetPoint({5, 0, 0});
  // A write straight into the cache, which the items do not describe.
  FMesh->SetInstance(1, Move(7));
  TObjectPtr<TVantrelMesh> LOther(New<TVantrelMesh>(static_cast<TComponent*>(nullptr)));
  LOther->SetInstances(FMesh->Instances());
  ASSERT_EQ(LOther->Instances()->Count(), 1);
  EXPECT_EQ(LOther->Instances()->Items(0)->Position()->Point(), TPoint3D(5, 0, 0));
  EXPECT_EQ(LOther->GetInstance(1), Move(5));
  // The source item's matrix was made again from its pose: its cache follows its items.
  EXPECT_EQ(FMesh->GetInstance(1), Move(5));
  EXPECT_EQ(LItem->Transform(), Move(5));
}

TEST_F(InstancesTest, DeletingRawInstancesByCacheIndex) {
  struct TCase {
    int Count;  // raw instances added to [identity]
    int Index;
    bool Result;
    std::vector<float> After;  // X of each remaining element; element 0 reset shows as 0
  };
  const TCase LCases[] = {
      {0, 0, true, {0}},          // a cache of one element stays one element
      {2, 2, true, {0, 1}},       // the last one is dropped
      {2, 0, true, {0, 1, 2}},    // element 0 goes back to the identity
      {3, 1, true, {0, 2, 3}},    // others move down
      {2, 3, false, {0, 1, 2}},   // outside
      {2, -1, false, {0, 1, 2}},
  };
  for (const TCase& L : LCases) {
    TObjectPtr<TVantrelMesh> M(New<TVantrelMesh>(static_cast<TComponent*>(nullptr)));
    M->Instances()->CachedInstancesPtr();
    if (L.Index == 0 && L.Count > 0) M->Instances()->SetInstance(0, Move(9));
    for (int K = 1; K <= L.Count; ++K) M->AddInstance(Move(float(K)));
    EXPECT_EQ(M->Instances()->DeleteInstance(L.Index), L.Result) << L.Count << "/" << L.Index;
    std::vector<float> LAfter;
    for (const TMatrix3D& T : M->Instances()->ToArray()) LAfter.push_back(T.m41);
    EXPECT_EQ(LAfter, L.After) << L.Count << "/" << L.Index;
  }
}

TEST_F(InstancesTest, ItemsRotateIncrementallyAboutTheirCentre) {
  TVantrelMeshInstance* LItem = FMesh->AddInstanceItem("Turning");
  // 370 degrees turn by 10: the angle shows 10, the reference keeps 370.
  LItem->RotationAngle()->SetX(370);
  EXPECT_FLOAT_EQ(LItem->RotationAngle()->X(), 10);
  EXPECT_EQ(LItem->Quaternion(), TQuaternion3D(TPoint3D(1, 0, 0), 10 * Pi / 180));
  LItem->RotationAngle()->SetX(20);  // another 10
  EXPECT_EQ(LItem->Quaternion(), TQuaternion3D(TPoint3D(1, 0, 0), 20 * Pi / 180));
  LItem->ResetRotationAngle();
  EXPECT_EQ(LItem->Transform(), TMatrix3D::Identity);

  // 90 degrees about Y around the point (1, 0, 0): that point stays, the origin moves.
  LItem->RotationCenter()->SetPoint({1, 0, 0});
  LItem->RotationAngle()->SetPoint({0, 90, 0});
  EXPECT_EQ(TPoint3D(1, 0, 0) * LItem->Transform(), TPoint3D(1, 0, 0));
  EXPECT_NE(TPoint3D(0, 0, 0) * LItem->Transform(), TPoint3D(0, 0, 0));
  EXPECT_EQ(FMesh->GetInstance(1), LItem->Transform());

  // Position and scale follow the same order as a control: scale, rotation, position.
  LItem->RotationAngle()->SetPoint({0, 0, 0});
  LItem->Scale()->SetPoint({2, 2, 2});
  LItem->Position()->SetPoint({0, 3, 0});
  EXPECT_EQ(TPoint3D(1, 1, 1) * LItem->Transform(), TPoint3D(2, 5, 2));
  // A copy takes the pose as it stands and leaves its source alone.
  TObjectPtr<TVantrelMesh> LOther(New<TVantrelMesh>(static_cast<TComponent*>(nullptr)));
  LOther->SetInstances(FMesh->Instances());
  EXPECT_EQ(LOther->Instances()->Items(0)->DisplayName(), "Turning");
  EXPECT_EQ(LOther->GetInstance(1), FMesh->GetInstance(1));
}

}  // namespace
}  // namespace vantrel
