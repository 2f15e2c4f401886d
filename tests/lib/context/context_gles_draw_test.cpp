// The batch draw: the same triangle from client arrays and from every source a mesh's GPU
// copy can hold gives the same picture; instancing, statistics, index sizes and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "lib/context/context_gles.h"
#include "lib/context/context_gles_test_support.h"
#include "lib/context/mesh_buffers.h"
#include "lib/context/shader.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/material.h"
#include "platform/fmx/mesh.h"
#include "platform/gl/gl_api.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/zlib_streams.h"

namespace vantrel {
namespace {

using GLDrawTest = testing::GLContextFixture;

// The clear colour of every picture drawn in this file; AllBackground compares each pixel against
// it, so a picture with any triangle pixel fails that check.
constexpr TAlphaColor DrawBackground = 0xFF000000;

// Vertex colours, and the model matrix of the instance when one is drawn.
constexpr char SColorsVertexShader[] = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 2) in vec4 a_Color;
layout(location = 12) in mat4 a_ModelMatrix;
uniform vec4 _MVPMatrix[4];
uniform int _Instanced;
out vec4 v_Color;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  if (_Instanced != 0) p = a_ModelMatrix * p;
  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));
  v_Color = a_Color;
}
)";

// Writes the interpolated vertex colour unchanged, so each pixel inside the triangle is a blend of
// the three corner colours.
constexpr char SColorsPixelShader[] = R"(#version 430
in vec4 v_Color;
layout(location = 0) out vec4 o_Color;
void main() { o_Color = v_Color; }
)";

// Draws with vertex colours. DoInitialize registers the two GLSL stages with their variables, and
// DoApply sends the instancing switch on each apply.
class TVertexColorMaterial : public TCustomMaterial {
 public:
  // Only when true does the vertex shader multiply by a_ModelMatrix at location 12, so a draw
  // without instances must leave it false.
  bool Instanced = false;

 protected:
  void DoInitialize() override {
    // MVPMatrix is registered as a matrix of 4 vectors to match the shader's vec4 _MVPMatrix[4];
    // Instanced as one int.
    FVertexShader =
        testing::RegisterGLSLShader("VertexColorTest.fvs", TContextShaderKind::VertexShader, SColorsVertexShader,
                                    {TContextShaderVariable("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4),
                                     TContextShaderVariable("Instanced", vkInt, 0, 1)});
    FPixelShader =
        testing::RegisterGLSLShader("VertexColorTest.fps", TContextShaderKind::PixelShader, SColorsPixelShader);
  }
  void DoApply(TContext3D* AContext) override {
    // The base apply runs first, then the flag is sent as 1 or 0 on every apply, because a program
    // keeps its uniform values from earlier draws.
    TCustomMaterial::DoApply(AContext);
    static_cast<TVantrelContext*>(AContext)->SetShaderVariableInt("Instanced", {Instanced ? 1 : 0});
  }
};

// Returns a new memory stream holding the zlib-compressed copy of ASize bytes at AData, for
// SetCompressed to read.
TMemoryStream* Compressed(const void* AData, size_t ASize) {
  auto* LStream = new TMemoryStream();
  {
    // The inner scope ends the compression stream's life before LStream is returned.
    TZCompressionStream LZip(*LStream);
    LZip.Write(AData, int64_t(ASize));
    // Finish writes the compressed tail, so the stream holds every byte written before it is read.
    LZip.Finish();
  }
  return LStream;
}

// One triangle with a colour per corner, drawn with 16-bit indices.
class GLDrawSourcesTest : public GLDrawTest {
 protected:
  void SetUp() override {
    GLDrawTest::SetUp();
    // A skipped fixture has no GL context, so no buffers are filled.
    if (IsSkipped()) return;
    // All corners lie at z -1, and the triangle is small enough to leave the picture's corners
    // clear.
    const TPoint3D LCorners[3] = {{-0.2f, -0.15f, -1}, {0.2f, -0.15f, -1}, {0, 0.15f, -1}};
    const TAlphaColor LColors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int I = 0; I < 3; ++I) {
      Vertices.SetVertices(I, LCorners[I]);
      Vertices.SetColor0(I, LColors[I]);
      // Positions only, 3 × 12 bytes, for the sources that carry positions without colours.
      Positions[I] = LCorners[I];
      // The decoy has every attribute elsewhere: a picture drawn from it shows.
      Decoy.SetVertices(I, LCorners[I] + TPoint3D(0.5f, 0.5f, 0));
      Decoy.SetColor0(I, 0xFFFFFFFF);
      // Shifted has the right colours at wrong positions, so a frame that draws its static
      // buffer's positions instead of its own shows the mistake.
      Shifted.SetVertices(I, LCorners[I] + TPoint3D(0.5f, 0.5f, 0));
      Shifted.SetColor0(I, LColors[I]);
      // Indices 0, 1, 2 in order, stored as 16-bit values.
      Indices.SetIndices(I, uint32_t(I));
    }
    // Static is its own static buffer and holds both the whole vertices and the indices, so it can
    // draw the triangle alone.
    Static.SetStaticBuffer(&Static);
    Static.PushData(TMeshBufferComponent::All, &Vertices);
    Static.PushData(TMeshBufferComponent::Indices, Indices.Buffer(), intptr_t(Indices.Size()));
    // ShiftedStatic backs the frames in the tests: its colours are right, its positions are not,
    // and its indices are shared.
    ShiftedStatic.SetStaticBuffer(&ShiftedStatic);
    ShiftedStatic.PushData(TMeshBufferComponent::All, &Shifted);
    ShiftedStatic.PushData(TMeshBufferComponent::Indices, Indices.Buffer(), intptr_t(Indices.Size()));
  }

  // Clears, sets ACache, draws, and reads the picture back. With ACache null the client arrays
  // AVertices are drawn; otherwise the cache supplies the data. This is why passing Decoy proves
  // that the cache was used.
  TObjectPtr<TBitmap> Draw(TVantrelContext* AContext, TMeshBufferObject* ACache, const TVertexBuffer& AVertices) {
    EXPECT_TRUE(AContext->BeginSceneRendering());
    AContext->Clear(DrawBackground);
    AContext->SetContextStates({cs3DScene, csAllFace, csZTestOff, csAlphaBlendOff});
    AContext->SetCurrentCache(ACache);
    AContext->DrawTriangles(AVertices, Indices, Material.get(), 1);
    // The draw uses up the cache, so every call sets it anew.
    EXPECT_EQ(AContext->CurrentCache(), nullptr);
    AContext->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    AContext->CopyToBitmap(LBitmap.get());
    return LBitmap;
  }

  static bool AllBackground(const TBitmap& ABitmap) { return testing::AllPixelsAre(ABitmap, DrawBackground); }

  static std::vector<uint8_t> Bytes(const TBitmap& ABitmap) {
    // Width × height × 4 bytes, e.g. 48 × 32 × 4 = 6144, so equal vectors mean pixel-for-pixel
    // equal pictures.
    return {ABitmap.Bits(), ABitmap.Bits() + size_t(ABitmap.Width()) * ABitmap.Height() * 4};
  }

  TVertexBuffer Vertices{TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Color0}, 3};
  TVertexBuffer Decoy{TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Color0}, 3};
  // The colours of the triangle at other positions: frames draw their own positions over it.
  TVertexBuffer Shifted{TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Color0}, 3};
  TPoint3D Positions[3];
  // Sixteen-bit indices, which make the batch draw pick the 16-bit element type.
  TIndexBuffer Indices{3, TIndexFormat::UInt16};
  TMeshBufferObject Static;
  TMeshBufferObject ShiftedStatic;
  TObjectPtr<TVertexColorMaterial> Material{New<TVertexColorMaterial>()};
};

// One reference picture from client arrays; every GPU source drawn with Decoy as the client data
// must match it byte for byte.
TEST_F(GLDrawSourcesTest, EverySourceOfTheTriangleGivesTheSamePicture) {
  TVantrelContext* C = MakeContext(48, 32);
  const auto LReference = Draw(C, nullptr, Vertices);
  // The centroid's y is (−0.15 − 0.15 + 0.15) / 3 = −0.05, so this point lies inside the triangle.
  const TPoint3D LCentre = C->WorldToScreen(TProjection::Camera, {0, -0.05f, -1});
  const TAlphaColor LInside = LReference->GetPixel(int(LCentre.X), int(LCentre.Y));
  ASSERT_NE(LInside, DrawBackground);
  // All three colours reach the triangle.
  EXPECT_GT(RedOf(LInside), 0);
  EXPECT_GT(GreenOf(LInside), 0);
  EXPECT_GT(BlueOf(LInside), 0);
  EXPECT_EQ(LReference->GetPixel(0, 0), DrawBackground);
  // Without a cache the decoy draws a different picture, so the equalities below cannot come from
  // Decoy.
  EXPECT_NE(Bytes(*Draw(C, nullptr, Decoy)), Bytes(*LReference));
  // ShiftedStatic alone draws at the shifted positions; each frame below must replace those
  // positions.
  EXPECT_NE(Bytes(*Draw(C, &ShiftedStatic, Decoy)), Bytes(*LReference));

  // Frames: positions of their own (compressed or on the GPU) with the static buffer's colours,
  // and whole vertices of their own (compressed or on the GPU); their static buffer has its
  // positions elsewhere.
  TMeshBufferObject LCompressedPositions(&ShiftedStatic);
  // 3 × 12 = 36 bytes of positions, compressed; the colours still come from ShiftedStatic.
  LCompressedPositions.SetCompressed(TMeshBufferComponent::Vertex, Compressed(Positions, sizeof(Positions)));
  TMeshBufferObject LPositionBuffer(&ShiftedStatic);
  LPositionBuffer.PushData(TMeshBufferComponent::Vertex, Positions, intptr_t(sizeof(Positions)));
  TMeshBufferObject LCompressedVertices(&ShiftedStatic);
  // Whole vertices (position and colour) compressed at Vertices.Size() bytes.
  LCompressedVertices.SetCompressed(TMeshBufferComponent::All, Compressed(Vertices.Buffer(), Vertices.Size()));
  TMeshBufferObject LOwnVertices(&ShiftedStatic);
  LOwnVertices.PushData(TMeshBufferComponent::All, &Vertices);
  const struct {
    const char* Name;
    TMeshBufferObject* Cache;
  } LSources[] = {{"static mesh buffer", &Static},
                  {"vertex buffer of its own", &LOwnVertices},
                  {"compressed positions", &LCompressedPositions},
                  {"position buffer", &LPositionBuffer},
                  {"compressed vertices", &LCompressedVertices}};
  // Each source must give exactly the reference picture; the name tells which one failed.
  for (const auto& S : LSources) EXPECT_EQ(Bytes(*Draw(C, S.Cache, Decoy)), Bytes(*LReference)) << S.Name;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLDrawSourcesTest, AFailingCacheDrawReleasesItsBuffers) {
  TVantrelContext* C = MakeContext(16, 16);
  // The picture that a working draw from Static gives; each failure case is checked against it.
  const auto LReference = Draw(C, &Static, Decoy);
  // Two positions for three vertices: refused before GL reads past them.
  TMeshBufferObject LShort(&Static);
  // 2 × 12 = 24 bytes where 3 vertices need 36, which the expected message states.
  LShort.SetCompressed(TMeshBufferComponent::Vertex, Compressed(Positions, 2 * sizeof(TPoint3D)));
  TMeshBufferObject LNothing(&Static);
  TMeshBufferObject LEmptyPositions(&Static);
  // A vertex component pushed with no data and size 0.
  LEmptyPositions.PushData(TMeshBufferComponent::Vertex, nullptr, 0);
  const struct {
    TMeshBufferObject* Cache;
    const char* Message;
  } LCases[] = {{&LShort, "decompressed vertex data too small: 24 bytes for 3 vertices of 12 bytes"},
                {&LNothing, "cache used, but no meshbuffer object found ..."},
                {&LEmptyPositions, "failed to draw buffer - buffer object empty"}};
  for (const auto& L : LCases) {
    ASSERT_TRUE(C->BeginSceneRendering());
    C->SetCurrentCache(L.Cache);
    // The message must be the full text with the method's prefix.
    EXPECT_EQ(testing::RaisedMessage([&] { C->DrawTriangles(Decoy, Indices, Material.get(), 1); }),
              std::string("Exception in TVantrelContextOpenGLES.DoDrawPrimitivesBatch(): ") + L.Message);
    // Even a failing draw clears the cache.
    EXPECT_EQ(C->CurrentCache(), nullptr);
    C->EndSceneRendering();
    // The static buffer was not left bound: the next draw from it works.
    EXPECT_EQ(Bytes(*Draw(C, &Static, Decoy)), Bytes(*LReference)) << L.Message;
  }

  // A cache without indices draws nothing and is still used up.
  TMeshBufferObject LNoIndices;
  // Vertices without indices, as its own static buffer.
  LNoIndices.SetStaticBuffer(&LNoIndices);
  LNoIndices.PushData(TMeshBufferComponent::All, &Vertices);
  // Zeroes the global draw counters so the next check sees only this draw.
  TVantrelContext::ResetDrawCallDiagnostics();
  EXPECT_TRUE(AllBackground(*Draw(C, &LNoIndices, Decoy)));
  // No draw call was counted for the cache without indices.
  EXPECT_EQ(GlobalDrawCalls.load(), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The cache's kind and line width replace the call's; plain lines put the width back to 1.
TEST_F(GLDrawSourcesTest, TheCacheChoosesKindAndLineWidth) {
  TVantrelContext* C = MakeContext(16, 16);
  const struct {
    TVantrelPrimitivesKind Kind;
    float WidthAfter;
  } LCases[] = {{TVantrelPrimitivesKind::Lines, 1.0f},
                {TVantrelPrimitivesKind::LineStrip, 3.0f},
                {TVantrelPrimitivesKind::Triangles, 2.0f}};
  for (const auto& L : LCases) {
    // Width 2 before each case, so a draw that leaves the width alone reads back as 2.
    glLineWidth(2.0f);
    // Lines reads back 1 (set back), LineStrip 3 (the cache's width stays), and Triangles 2
    // (untouched).
    Static.SetKind(L.Kind);
    Static.SetLineWidth(3.0f);
    Draw(C, &Static, Decoy);
    GLfloat LWidth = 0;
    glGetFloatv(GL_LINE_WIDTH, &LWidth);
    EXPECT_EQ(LWidth, L.WidthAfter) << int(L.Kind);
  }
  // GL state lives on for the next tests, so the width goes back to 1.
  glLineWidth(1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLDrawSourcesTest, InstancesDrawTheBatchOncePerModelMatrix) {
  TVantrelContext* C = MakeContext(48, 32);
  Material->Instanced = true;
  // The triangle spans x −0.2..0.2, so the copies cover −0.5..−0.1 and 0.1..0.5 and x = 0 stays
  // background.
  const TMatrix3D LModels[2] = {TMatrix3D::CreateTranslation({-0.3f, 0, 0}),
                                TMatrix3D::CreateTranslation({0.3f, 0, 0})};
  TVantrelContext::ResetDrawCallDiagnostics();
  ASSERT_TRUE(C->BeginSceneRendering());
  C->Clear(DrawBackground);
  C->SetContextStates({cs3DScene, csAllFace, csZTestOff, csAlphaBlendOff});
  // The count is readable at once; after the draw and the scene end it reads 0 again.
  C->SetInstances(2, LModels);
  EXPECT_EQ(C->InstanceCount(), 2);
  C->DrawTriangles(Vertices, Indices, Material.get(), 1);
  C->EndSceneRendering();
  EXPECT_EQ(C->InstanceCount(), 0);
  EXPECT_EQ(GlobalDrawCalls.load(), 1);
  EXPECT_EQ(GlobalDrawInstances.load(), 2);
  // 3 vertices × 2 instances = 6, and likewise 6 indices; an ordinary draw counts none.
  EXPECT_EQ(GlobalTotalVertexCount.load(), 6);
  EXPECT_EQ(GlobalTotalIndexCount.load(), 6);
  TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
  C->CopyToBitmap(LBitmap.get());
  for (float X : {-0.3f, 0.3f}) {
    const TPoint3D P = C->WorldToScreen(TProjection::Camera, {X, -0.05f, -1});
    EXPECT_NE(LBitmap->GetPixel(int(P.X), int(P.Y)), DrawBackground) << X;
  }
  const TPoint3D LMiddle = C->WorldToScreen(TProjection::Camera, {0, -0.05f, -1});
  // The gap between the two copies stays background, so each copy was moved by its own matrix.
  EXPECT_EQ(LBitmap->GetPixel(int(LMiddle.X), int(LMiddle.Y)), DrawBackground);

  // Nothing is instanced without a count, and no buffer is needed for that.
  C->SetInstances(0, nullptr);
  EXPECT_EQ(C->InstanceCount(), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLDrawSourcesTest, StatisticsAndIndexSizes) {
  TVantrelContext* C = MakeContext(48, 32);
  // Draws through DirectDrawPrimitives with shaders and uniforms set by hand, so the index size
  // and count reach the batch draw unchanged.
  auto Picture = [&](int AIndexSize, int AIndexCount) {
    EXPECT_TRUE(C->BeginSceneRendering());
    C->Clear(DrawBackground);
    C->SetContextStates({cs3DScene, csAllFace, csZTestOff, csAlphaBlendOff});
    C->SetShaders(Material->VertexShader(), Material->PixelShader());
    C->SetShaderVariable("MVPMatrix", C->CurrentCameraMatrix() * C->CurrentProjectionMatrix());
    C->SetShaderVariableInt("Instanced", {0});  // programs keep their values from earlier draws
    C->DirectDrawPrimitives(TPrimitivesKind::Triangles, Vertices.Buffer(), Indices.Buffer(),
                            Vertices.GetVertexDeclarations(), Vertices.VertexSize(), 3, AIndexSize, AIndexCount);
    C->EndSceneRendering();
    TObjectPtr<TBitmap> LBitmap(New<TBitmap>());
    C->CopyToBitmap(LBitmap.get());
    return LBitmap;
  };
  TVantrelContext::ResetDrawCallDiagnostics();
  // Index size 2 with 3 indices is the ordinary indexed draw every other picture here is compared
  // with.
  const auto LIndexed = Picture(2, 3);
  EXPECT_FALSE(AllBackground(*LIndexed));
  // An ordinary draw counts one call and one instance, and no vertices or indices.
  EXPECT_EQ(GlobalDrawCalls.load(), 1);
  EXPECT_EQ(GlobalDrawInstances.load(), 1);
  EXPECT_EQ(GlobalTotalVertexCount.load(), 0);
  EXPECT_EQ(GlobalTotalIndexCount.load(), 0);
  // Without 16-bit indices the vertices are drawn in order; without 32-bit ones nothing is.
  EXPECT_EQ(Bytes(*Picture(2, 0)), Bytes(*LIndexed));
  EXPECT_TRUE(AllBackground(*Picture(4, 0)));
  // Without an index list there is nothing to read indices from: nothing is drawn.
  ASSERT_TRUE(C->BeginSceneRendering());
  C->Clear(DrawBackground);
  // A null index list with size 2 and count 3 must not be read.
  C->DirectDrawPrimitives(TPrimitivesKind::Triangles, Vertices.Buffer(), nullptr, Vertices.GetVertexDeclarations(),
                          Vertices.VertexSize(), 3, 2, 3);
  C->EndSceneRendering();
  TObjectPtr<TBitmap> LNoIndices(New<TBitmap>());
  C->CopyToBitmap(LNoIndices.get());
  EXPECT_TRUE(AllBackground(*LNoIndices));
  // Size 3 is neither 2 nor 4, so the draw raises inside Picture before its EndSceneRendering.
  EXPECT_EQ(testing::RaisedMessage([&] { Picture(3, 1); }),
            "Exception in TVantrelContextOpenGLES.DoDrawPrimitivesBatch(): DrawElements(2): invalid index size");
  // Ends the scene that the raising Picture left open.
  C->EndSceneRendering();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace vantrel
