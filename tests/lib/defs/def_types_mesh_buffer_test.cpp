// Static mesh definitions where no rendering context makes GPU copies (tools, servers).
#include "lib/defs/def_types_mesh_buffer.h"

#include <gtest/gtest.h>

#include "lib/defs/def_types.h"

namespace vantrel {
namespace {

TEST(MeshBufferLink, WithoutARenderingContextOnlyTheFlagChanges) {
  ASSERT_EQ(MeshBufferObjectClass, nullptr);
  EXPECT_THROW(CreateMeshBufferObject(nullptr), EAbstractError);
  TMeshDef M;
  TVertexBuffer V({TVertexFormat::Vertex}, 3);
  TIndexBuffer X(3, TIndexFormat::UInt32);
  M.SetVertices(&V);
  M.SetIndices(&X);
  M.SetIsStatic(true);
  EXPECT_TRUE(M.IsStatic());
  EXPECT_EQ(M.BufferObject(), nullptr);
  M.UpdateMeshBuffer();
  M.RefreshMeshBuffer(false);
  EXPECT_EQ(M.BufferObject(), nullptr);
  // A link borrows the other mesh's buffers even so; they are not freed with the link.
  {
    TMeshDef LLinked;
    LLinked.LinkMeshBuffer(nullptr, M.GetVertexSource(), M.GetIndexSource());
    EXPECT_EQ(LLinked.GetIndexSource(), M.GetIndexSource());
    EXPECT_TRUE(LLinked.IsStatic());
  }
  EXPECT_EQ(M.GetIndexSource()->Length(), 3);
  M.SetIsStatic(false);
  EXPECT_FALSE(M.IsStatic());
}

}  // namespace
}  // namespace vantrel
