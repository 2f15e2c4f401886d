// Static mesh definitions and their GPU copy: the buffer set is made, replaced, shared and
// freed on the main thread, and holds the definition's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "lib/context/context_gles_test_support.h"
#include "lib/context/mesh_buffers.h"
#include "lib/defs/def_types.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/threads.h"

namespace vantrel {
namespace {

class StaticMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  }
  // A quad: four vertices with normals, six 16-bit indices.
  static std::unique_ptr<TMeshDef> Quad() {
    auto LMesh = std::make_unique<TMeshDef>();
    TVertexBuffer V({TVertexFormat::Vertex, TVertexFormat::Normal}, 4);
    for (int I = 0; I < 4; ++I) {
      V.SetVertices(I, TPoint3D(float(I % 2), float(I / 2), 0));
      V.SetNormals(I, TPoint3D(0, 0, 1));
    }
    TIndexBuffer X(6, TIndexFormat::UInt16);
    const uint32_t LIndices[] = {0, 1, 2, 2, 1, 3};
    for (int I = 0; I < 6; ++I) X.SetIndices(I, LIndices[I]);
    LMesh->SetVertices(&V);
    LMesh->SetIndices(&X);
    return LMesh;
  }
  static std::vector<uint8_t> Stored(TCustomMeshBufferObject* ASet, TMeshBufferComponent AIndex) {
    return testing::StoredComponent(*static_cast<TMeshBufferObject*>(ASet), AIndex);
  }
  static std::vector<uint8_t> Bytes(const uint8_t* AData, size_t ASize) { return {AData, AData + ASize}; }
};

TEST_F(StaticMeshTest, StaticDefinitionsHoldTheirBytesOnTheGPU) {
  auto M = Quad();
  EXPECT_FALSE(M->IsStatic());
  M->SetIsStatic(true);  // on the main thread: made before it returns
  ASSERT_TRUE(M->IsStatic());
  TCustomMeshBufferObject* LSet = M->BufferObject();
  ASSERT_NE(dynamic_cast<TMeshBufferObject*>(LSet), nullptr);
  EXPECT_EQ(LSet->StaticBuffer(), LSet);
  EXPECT_EQ(LSet->Kind(), TVantrelPrimitivesKind::Triangles);
  const TVertexBuffer* V = M->GetVertexSource();
  const TIndexBuffer* X = M->GetIndexSource();
  EXPECT_EQ(Stored(LSet, TMeshBufferComponent::All), Bytes(V->Buffer(), V->Size()));
  EXPECT_EQ(Stored(LSet, TMeshBufferComponent::Indices), Bytes(X->Buffer(), X->Size()));
  // Static again with a set: nothing changes.
  M->SetIsStatic(true);
  EXPECT_EQ(M->BufferObject(), LSet);

  // A refresh uploads the edited vertices into the same set; an update makes a new set of the same kind.
  M->GetVertexSource()->SetVertices(3, TPoint3D(5, 6, 7));
  M->RefreshMeshBuffer(false);
  EXPECT_EQ(M->BufferObject(), LSet);
  EXPECT_EQ(Stored(LSet, TMeshBufferComponent::All), Bytes(V->Buffer(), V->Size()));
  LSet->SetKind(TVantrelPrimitivesKind::Lines);
  M->UpdateMeshBuffer();
  ASSERT_NE(M->BufferObject(), nullptr);
  EXPECT_EQ(M->BufferObject()->Kind(), TVantrelPrimitivesKind::Lines);

  M->SetIsStatic(false);
  EXPECT_FALSE(M->IsStatic());
  EXPECT_EQ(M->BufferObject(), nullptr);

  // Without indices there is nothing to draw from: not static, no set.
  TMeshDef LNoIndices;
  LNoIndices.SetVertices(M->GetVertexSource());
  LNoIndices.SetIsStatic(true);
  EXPECT_FALSE(LNoIndices.IsStatic());
  EXPECT_EQ(LNoIndices.BufferObject(), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StaticMeshTest, OtherThreadsQueueTheGPUWork) {
  auto M = Quad();
  std::thread([&] { M->SetIsStatic(true); }).join();
  EXPECT_TRUE(M->IsStatic());
  EXPECT_EQ(M->BufferObject(), nullptr);
  TThread::CheckSynchronize();
  ASSERT_NE(M->BufferObject(), nullptr);
  EXPECT_EQ(Stored(M->BufferObject(), TMeshBufferComponent::Indices).size(), 12u);

  // Freed off the main thread: the set itself is released on the main thread.
  std::thread([&] { M->SetIsStatic(false); }).join();
  EXPECT_EQ(M->BufferObject(), nullptr);
  TThread::CheckSynchronize();

  // A definition that goes before its queued work ran: the work is dropped.
  auto LDoomed = Quad();
  std::thread([&] { LDoomed->SetIsStatic(true); }).join();
  LDoomed.reset();
  TThread::CheckSynchronize();

  // Made static and back before the main thread got to it: no set is made.
  std::thread([&] {
    M->SetIsStatic(true);
    M->SetIsStatic(false);
  }).join();
  TThread::CheckSynchronize();
  EXPECT_EQ(M->BufferObject(), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StaticMeshTest, LinkedDefinitionsDrawFromAnotherMeshsBuffers) {
  auto LSource = Quad();
  LSource->SetIsStatic(true);
  auto* LSourceSet = static_cast<TMeshBufferObject*>(LSource->BufferObject());
  {
    TMeshDef LLinked;
    LLinked.LinkMeshBuffer(LSourceSet, LSource->GetVertexSource(), LSource->GetIndexSource());
    EXPECT_TRUE(LLinked.IsStatic());
    EXPECT_TRUE(LLinked.BuffersLinked());
    EXPECT_EQ(LLinked.GetVertexSource(), LSource->GetVertexSource());
    auto* LSet = static_cast<TMeshBufferObject*>(LLinked.BufferObject());
    ASSERT_NE(LSet, nullptr);
    EXPECT_EQ(LSet->GetComponent(TMeshBufferComponent::Indices), LSourceSet->GetComponent(TMeshBufferComponent::Indices));
    EXPECT_EQ(LSet->BindStaticIndices(), 12);
    LSet->UnbindStaticIndices();
    // Linking again (to the same mesh) lets go of the first link cleanly.
    LLinked.LinkMeshBuffer(LSourceSet, LSource->GetVertexSource(), LSource->GetIndexSource());
  }  // freed while linked: the borrowed buffers and the shared GPU buffers stay
  EXPECT_EQ(LSource->GetVertexSource()->Length(), 4);
  EXPECT_EQ(LSourceSet->BindStaticIndices(), 12);
  LSourceSet->UnbindStaticIndices();

  TMeshDef LLinked;
  LLinked.LinkMeshBuffer(LSourceSet, LSource->GetVertexSource(), LSource->GetIndexSource());
  LLinked.UnlinkMeshBuffer();
  EXPECT_FALSE(LLinked.BuffersLinked());
  EXPECT_TRUE(LLinked.IsStatic());
  EXPECT_EQ(LLinked.GetVertexSource(), nullptr);
  EXPECT_EQ(LLinked.BufferObject(), nullptr);
  EXPECT_TRUE(glIsBuffer(LSourceSet->GetComponent(TMeshBufferComponent::All)->Handle()));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel
