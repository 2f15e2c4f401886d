// A mesh's GPU copy: what each component's buffer holds after a push is read back from the
// driver and compared with the vertex data it came from.
#include "lib/context/mesh_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "lib/context/context_gles_test_support.h"
#include "lib/defs/def_types_animation_cache.h"
#include "platform/fmx/mesh.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/streams.h"

namespace vantrel {

// Reads back what the driver holds for one component: Bind returns the buffer's byte size, which
// sizes the vector, and glGetBufferSubData copies that many bytes from offset 0.
std::vector<uint8_t> testing::StoredComponent(TMeshBufferObject& AMesh, TMeshBufferComponent AIndex) {
  TBufferObject* B = AMesh.GetComponent(AIndex);
  const intptr_t LSize = B->Bind();
  std::vector<uint8_t> LBytes(static_cast<size_t>(LSize));
  // The target read from must be the one Bind used: element array for Indices, array for every
  // other component, as the new-object test checks.
  glGetBufferSubData(AIndex == TMeshBufferComponent::Indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER, 0, LSize,
                     LBytes.data());
  // Unbinding here matters because later binds of the same buffer raise when it is still bound.
  B->Unbind();
  return LBytes;
}

namespace {

class MeshBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test of this fixture needs the shared GL context, so each one is skipped as a whole
    // when it is missing.
    if (!testing::SharedContextReady) GTEST_SKIP() << "no usable GL context on this machine";
  }
};

TEST_F(MeshBufferTest, NewObjectsAndTheirComponents) {
  TMeshBufferObject M;
  EXPECT_EQ(M.Kind(), TVantrelPrimitivesKind::Triangles);
  EXPECT_EQ(M.LineWidth(), 1.0f);
  EXPECT_FALSE(M.IsStaticBufferAvailable());
  // Availability is checked for every component before any GetComponent call, so it reflects an
  // object nobody has asked anything of.
  for (int I = 0; I < MeshBufferComponentCount; ++I) {
    const auto C = static_cast<TMeshBufferComponent>(I);
    EXPECT_FALSE(M.ComponentAvailable(C));
    EXPECT_FALSE(M.GetIsCompressed(C));
  }
  for (int I = 0; I < MeshBufferComponentCount; ++I) {
    const auto C = static_cast<TMeshBufferComponent>(I);
    TBufferObject* B = M.GetComponent(C);
    ASSERT_NE(B, nullptr);
    // A second GetComponent call returns the pointer the first one did, so a component's buffer is
    // made once and kept.
    EXPECT_EQ(M.GetComponent(C), B);
    EXPECT_EQ(B->Usage(), TBufferUsage::StaticDraw);
    EXPECT_EQ(B->Target(), C == TMeshBufferComponent::Indices ? TBufferBindingTarget::ElementArray
                                                              : TBufferBindingTarget::_Array);
  }
  // A mesh passed to the constructor becomes the static buffer.
  TMeshBufferObject LFrame(&M);
  EXPECT_EQ(LFrame.StaticBuffer(), &M);
}

TEST_F(MeshBufferTest, ComponentsArePackedFromInterleavedVertices) {
  // 100 interleaved vertices; each push below extracts one component into a tightly packed buffer.
  TVertexBuffer V({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0, TVertexFormat::TexCoord0}, 100);
  for (int I = 0; I < 100; ++I) {
    V.SetVertices(I, TPoint3D(float(I), 1, 2));
    V.SetNormals(I, TPoint3D(0, float(I) / 100, 1));
    V.SetColorF(0, I, TAlphaColorF(1, 0, float(I % 2), 1));
    V.SetTexCoord0(I, TPointF(float(I), -float(I)));
  }
  TMeshBufferObject M;
  // Nothing given: nothing made.
  M.PushData(TMeshBufferComponent::Normal, static_cast<const TVertexBuffer*>(nullptr));
  EXPECT_FALSE(M.ComponentAvailable(TMeshBufferComponent::Normal));

  M.PushData(TMeshBufferComponent::Normal, &V);
  const std::vector<uint8_t> LNormals = testing::StoredComponent(M, TMeshBufferComponent::Normal);
  // 100 normals of three floats each give 100 × 12 = 1200 bytes; the loop compares vertices 0, 33,
  // 66 and 99 at offset 12 × I.
  ASSERT_EQ(LNormals.size(), 1200u);
  for (int I = 0; I < 100; I += 33) {
    TPoint3D N;
    std::memcpy(&N, LNormals.data() + 12 * I, 12);
    EXPECT_EQ(N, V.Normals(I)) << I;
  }
  M.PushData(TMeshBufferComponent::TexCoord0, &V);
  const std::vector<uint8_t> LTexCoords = testing::StoredComponent(M, TMeshBufferComponent::TexCoord0);
  // Two floats per vertex give 800 bytes; vertex 7 starts at byte 56 and holds (7, -7).
  ASSERT_EQ(LTexCoords.size(), 800u);
  float LUV[2];
  std::memcpy(LUV, LTexCoords.data() + 8 * 7, 8);
  EXPECT_EQ(LUV[0], 7.0f);
  EXPECT_EQ(LUV[1], -7.0f);
  // Float colours travel packed, four bytes a vertex.
  M.PushData(TMeshBufferComponent::ColorF0, &V);
  const std::vector<uint8_t> LColors = testing::StoredComponent(M, TMeshBufferComponent::ColorF0);
  ASSERT_EQ(LColors.size(), 400u);
  TAlphaColor LColor;
  // Vertex 3 has 3 % 2 = 1 in blue, so its colour (1, 0, 1, 1) packs as alpha FF, red FF, green
  // 00, blue FF, which is 0xFFFF00FF.
  std::memcpy(&LColor, LColors.data() + 4 * 3, 4);
  EXPECT_EQ(LColor, 0xFFFF00FFu);
  // All: the vertex bytes as they are; a scratch stream reused from push to push.
  M.PushData(TMeshBufferComponent::All, &V);
  EXPECT_EQ(testing::StoredComponent(M, TMeshBufferComponent::All), std::vector<uint8_t>(V.Buffer(), V.Buffer() + V.Size()));
  // A position-only buffer for Vertex.
  TVertexBuffer LPositions({TVertexFormat::Vertex}, 3);
  LPositions.SetVertices(2, TPoint3D(4, 5, 6));
  M.PushData(TMeshBufferComponent::Vertex, &LPositions);
  // Three vertices of three floats give 3 × 12 = 36 bytes, including the two vertices left unset.
  EXPECT_EQ(testing::StoredComponent(M, TMeshBufferComponent::Vertex).size(), 36u);

  // Indices only take raw bytes; the component exists once asked for.
  EXPECT_EQ(testing::RaisedMessage([&] { M.PushData(TMeshBufferComponent::Indices, &V); }),
            "failed to push index data to mesh buffer object");
  // The failed push still leaves the Indices component created, but it does not leave its buffer
  // bound or a GL error behind.
  EXPECT_TRUE(M.ComponentAvailable(TMeshBufferComponent::Indices));
  EXPECT_FALSE(M.GetComponent(TMeshBufferComponent::Indices)->Binded());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshBufferTest, CompressedCopiesInflateAndAreOwned) {
  std::vector<float> LPositions(3 * 50);
  for (size_t I = 0; I < LPositions.size(); ++I) LPositions[I] = float(I) * 0.5f;
  TMeshBufferObject M;
  // release hands the compressed stream to M, which owns it from here on.
  M.SetCompressed(TMeshBufferComponent::Vertex, TAnimationFrameCompression::Compress(LPositions.data(), 4).release());
  // Replacing a copy frees the old one (the leak checker of sanitized builds watches).
  M.SetCompressed(TMeshBufferComponent::Vertex,
                  TAnimationFrameCompression::Compress(LPositions.data(), int64_t(LPositions.size() * 4)).release());
  ASSERT_TRUE(M.GetIsCompressed(TMeshBufferComponent::Vertex));
  // The caller owns the returned stream; it starts at position 0 and holds 12 × 50 = 600 bytes.
  std::unique_ptr<TMemoryStream> LInflated(M.Decompress(TMeshBufferComponent::Vertex));
  EXPECT_EQ(LInflated->Position(), 0);
  ASSERT_EQ(LInflated->Size(), int64_t(12 * 50));
  EXPECT_EQ(std::memcmp(LInflated->Memory(), LPositions.data(), 12 * 50), 0);

  M.SetCompressed(TMeshBufferComponent::Vertex, nullptr);
  EXPECT_FALSE(M.GetIsCompressed(TMeshBufferComponent::Vertex));
  // All never had a compressed copy, so Decompress raises instead of returning a stream.
  EXPECT_FALSE(testing::RaisedMessage([&] { delete M.Decompress(TMeshBufferComponent::All); }).empty());
}

TEST_F(MeshBufferTest, StaticBuffersBindTheirVerticesAndIndices) {
  TMeshBufferObject LLoose;
  EXPECT_EQ(testing::RaisedMessage([&] { LLoose.BindStaticIndices(); }), "failed to bind indices - static buffer not assigned");
  EXPECT_EQ(testing::RaisedMessage([&] { LLoose.UnbindStaticIndices(); }), "failed to unbind indices - static buffer not assigned");
  EXPECT_EQ(testing::RaisedMessage([&] { LLoose.BindStaticVertices(); }), "failed to bind vertices - static buffer not assigned");
  EXPECT_EQ(testing::RaisedMessage([&] { LLoose.UnbindStaticVertices(); }),
            "failed to unbind vertices - static buffer not assigned");

  TMeshBufferObject M;
  // A mesh may be its own static buffer, so its static binds use its own components.
  M.SetStaticBuffer(&M);
  const uint32_t LIndices[] = {0, 1, 2, 2, 1, 3};
  M.PushData(TMeshBufferComponent::Indices, LIndices, sizeof(LIndices));
  // Six 32-bit indices make 24 bytes, the size the bind returns.
  EXPECT_EQ(M.BindStaticIndices(), intptr_t(sizeof(LIndices)));
  EXPECT_EQ(testing::RaisedMessage([&] { M.BindStaticIndices(); }), "failed to bind - buffer object already bound");
  M.UnbindStaticIndices();

  // A frame without data of its own draws from the mesh's buffers.
  TMeshBufferObject LFrame(&M);
  // The frame has no indices of its own, so it binds its mesh's 24 bytes.
  EXPECT_EQ(LFrame.BindStaticIndices(), intptr_t(sizeof(LIndices)));
  LFrame.UnbindStaticIndices();
  // No vertex data was pushed to M, so the bound vertex buffer holds 0 bytes.
  EXPECT_EQ(LFrame.BindStaticVertices(), 0);
  LFrame.UnbindStaticVertices();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshBufferTest, SharedBuffersStayWithTheirOwner) {
  auto LSource = std::make_unique<TMeshBufferObject>();
  LSource->SetStaticBuffer(LSource.get());
  LSource->SetKind(TVantrelPrimitivesKind::Lines);
  const uint16_t LIndices[] = {0, 1};
  // Two 16-bit indices make 4 bytes.
  LSource->PushData(TMeshBufferComponent::Indices, LIndices, sizeof(LIndices));
  LSource->SetCompressed(TMeshBufferComponent::All, new TMemoryStream());
  TBufferObject* LShared = LSource->GetComponent(TMeshBufferComponent::Indices);

  {
    TMeshBufferObject LLink;
    // The link takes the source's kind, buffer objects and compressed streams as shared pointers,
    // not copies.
    LLink.AssignBufferObject(LSource.get());
    EXPECT_EQ(LLink.Kind(), TVantrelPrimitivesKind::Lines);
    EXPECT_EQ(LLink.GetComponent(TMeshBufferComponent::Indices), LShared);
    EXPECT_EQ(LLink.GetCompressed(TMeshBufferComponent::All), LSource->GetCompressed(TMeshBufferComponent::All));
    EXPECT_EQ(LLink.BindStaticIndices(), intptr_t(sizeof(LIndices)));
    LLink.UnbindStaticIndices();
    // Clearing the assignment drops both the shared components and the static buffer.
    LLink.ClearAssignedBufferObject();
    EXPECT_FALSE(LLink.ComponentAvailable(TMeshBufferComponent::Indices));
    EXPECT_FALSE(LLink.IsStaticBufferAvailable());
  }
  {
    // Freed while still sharing: the source's buffers survive.
    TMeshBufferObject LLink;
    LLink.AssignBufferObject(LSource.get());
    // ClearAll and then the destructor run while the link is still sharing.
    LLink.ClearAll();
  }
  EXPECT_EQ(LSource->GetComponent(TMeshBufferComponent::Indices), LShared);
  EXPECT_EQ(LSource->BindStaticIndices(), intptr_t(sizeof(LIndices)));
  LSource->UnbindStaticIndices();
  // The GL buffer name is still live, so neither the link's ClearAll nor its destruction deleted
  // the source's buffer.
  EXPECT_TRUE(glIsBuffer(LShared->Handle()));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel
