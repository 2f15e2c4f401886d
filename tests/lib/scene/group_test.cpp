// Segment and group nodes: what they build from their definitions and refuse, and the
// group's metadata with its time stamp text.
#include <gtest/gtest.h>

#include "lib/scene/group.h"
#include "lib/scene/mesh.h"
#include "lib/scene/scene_test_support.h"

namespace vantrel {
namespace {

using testing::RaisedMessage;

class GroupTest : public ::testing::Test {
 protected:
  template <class T>
  T* Make() {
    return New<T>(FRoot.get());
  }
  TObjectPtr<TComponent> FRoot{New<TComponent>(static_cast<TComponent*>(nullptr))};
};

TEST_F(GroupTest, ASegmentBuildsMeshesAndSegmentsButNoSubMeshList) {
  TSegmentDef LDef;
  LDef.SetId("Hip");
  TMeshDef* LMesh = testing::NewQuadDef("Thigh", &LDef);
  auto* LKnee = new TSegmentDef(&LDef);
  LKnee->SetId("Knee");
  LDef.AddChild(LKnee);
  auto* S = Make<TVantrelSegment>();
  S->LoadFromDefinition(&LDef);
  EXPECT_EQ(S->Name(), "Hip");
  EXPECT_EQ(S->QualifiedName(), "Hip");
  ASSERT_EQ(S->ChildrenCount(), 2);
  auto* LThigh = dynamic_cast<TVantrelMesh*>(S->Children(0));
  ASSERT_NE(LThigh, nullptr);
  EXPECT_EQ(LThigh->Def(), LMesh);
  EXPECT_EQ(LThigh->Owner(), S);
  EXPECT_NE(dynamic_cast<TVantrelSegment*>(S->Children(1)), nullptr);
  EXPECT_EQ(*S->Controls().Find("Knee"), S->Children(1));

  // A group below a segment is refused before anything is built; so are other kinds.
  TSegmentDef LBad;
  testing::NewQuadDef("Fine", &LBad);
  LBad.AddChild(new TGroupDef(&LBad));
  auto* LTarget = Make<TVantrelSegment>();
  EXPECT_EQ(RaisedMessage([&] { LTarget->LoadFromDefinition(&LBad); }),
            "todo: TGroupDef type not supported yet in hierarchy");
  EXPECT_EQ(LTarget->ChildrenCount(), 0);
  EXPECT_EQ(LTarget->Def(), nullptr);
  TTransformDef LPlain;
  EXPECT_THROW(LTarget->LoadFromDefinition(&LPlain), EInvalidCast);
  EXPECT_EQ(RaisedMessage([&] { LTarget->LoadFromDefinition(nullptr); }),
            "unexpected definition - no transformdef submitted");
  FRoot.reset();  // before the definitions on the stack
}

TEST_F(GroupTest, AGroupCarriesMetadataAndNoChildren) {
  TGroupDef LDef;
  LDef.Author = "Ann";
  LDef.Version = "2";
  LDef.License = "CC0";
  LDef.Link = "https://example.org";
  LDef.Descr = "a prefab";
  LDef.Timestamp = 45351.5;  // 2024-02-29 12:00:00
  testing::NewQuadDef("Ignored", &LDef);
  auto* G = Make<TVantrelGroup>();
  G->LoadFromDefinition(&LDef);
  EXPECT_EQ(G->ChildrenCount(), 0);
  EXPECT_EQ(G->Author(), "Ann");
  EXPECT_EQ(G->Timestamp(), "2024-02-29 12:00:00");
  TGroupDef LStored;
  G->SetLicense("MIT");
  G->StoreToDefinition(&LStored);
  EXPECT_EQ(LStored.License, "MIT");
  EXPECT_EQ(LStored.Link, "https://example.org");
  EXPECT_DOUBLE_EQ(LStored.Timestamp, 45351.5);
  // The time stamp reads back in its own pattern; text that is no date gives day 0.
  G->SetTimestamp("2031-12-31 23:59:58");
  EXPECT_EQ(G->Timestamp(), "2031-12-31 23:59:58");
  G->SetTimestamp("not a date");
  EXPECT_EQ(G->Timestamp(), "1899-12-30 00:00:00");
  EXPECT_DOUBLE_EQ(G->TimestampValue(), 0);
  FRoot.reset();
}

}  // namespace
}  // namespace vantrel
