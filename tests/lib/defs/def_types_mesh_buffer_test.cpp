// Static mesh definitions: where no rendering context makes GPU copies (tools, servers), and
// what reaches the copies one makes.
#include "lib/defs/def_types_mesh_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lib/defs/animated_scene.h"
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

// Copying geometry into a static definition reaches the copy it draws from: the buffers
// it holds then are the new geometry's, not the old one's.
TEST(MeshBufferLink, ACopyIntoAStaticDefinitionReachesItsBuffers) {
  testing::TMemoryMeshBuffers LBuffers;
  const auto Quad = [](float AX) {
    auto LDef = std::make_unique<TMeshDef>();
    TVertexBuffer V({TVertexFormat::Vertex, TVertexFormat::Normal}, 4);
    const TPoint3D P[4] = {{AX, 0, 0}, {AX + 1, 0, 0}, {AX + 1, 1, 2}, {AX, 1, 2}};
    for (int I = 0; I < 4; ++I) V.SetVertices(I, P[I]);
    TIndexBuffer X(6, TIndexFormat::UInt16);
    int K = 0;
    for (uint32_t I : {0, 1, 2, 0, 2, 3}) X.SetIndices(K++, I);
    LDef->SetVertices(&V);
    LDef->SetIndices(&X);
    return LDef;
  };
  const auto Pushed = [](const TMeshDef& ADef, TMeshBufferComponent AComponent) {
    auto* LSet = dynamic_cast<testing::TMemoryMeshBuffer*>(ADef.BufferObject());
    return LSet ? LSet->Pushed[AComponent] : std::vector<uint8_t>();
  };
  const auto Bytes = [](const auto& ABuffer) {
    return std::vector<uint8_t>(ABuffer.Buffer(), ABuffer.Buffer() + ABuffer.Size());
  };
  auto LSource = Quad(10);
  LSource->SetIsStatic(true);  // static or not, the source is only read
  for (TCopyVertexOptions LOptions : {TCopyVertexOptions{}, TCopyVertexOptions{TCopyVertexOption::ExchangeYZ}}) {
    auto LTarget = Quad(0);
    LTarget->SetIsStatic(true);
    ASSERT_EQ(Pushed(*LTarget, TMeshBufferComponent::All), Bytes(*LTarget->GetVertexSource()));
    LSource->ApplyToMeshDef(LTarget.get(), LOptions);
    EXPECT_TRUE(LTarget->IsStatic());
    EXPECT_EQ(LTarget->GetVertexSource()->Vertices(0).X, 10);
    EXPECT_EQ(Pushed(*LTarget, TMeshBufferComponent::All), Bytes(*LTarget->GetVertexSource()));
    EXPECT_EQ(Pushed(*LTarget, TMeshBufferComponent::Indices), Bytes(*LTarget->GetIndexSource()));
    // A dynamic target gets no GPU copy of its own.
    auto LDynamic = Quad(0);
    LSource->ApplyToMeshDef(LDynamic.get(), LOptions);
    EXPECT_EQ(LDynamic->BufferObject(), nullptr);
  }
}

}  // namespace
}  // namespace vantrel
