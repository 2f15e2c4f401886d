// A 3D context for tests: it draws nothing and records every hook call, in order, as a
// short text ("BeginScene", "State 2", "Batch Triangles 3/3", "Var MVPMatrix", ...), so
// tests can assert on what the platform and the scene code asked of the context.
#pragma once

#include <string>
#include <vector>

#include "platform/fmx/context3d.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/rtl/sysutils.h"

namespace vantrel::testing {

// A 3D context for tests that draws nothing and records what the platform and scene code asked of
// it. TRecordingContextClass is the context class: one function-local static instance, returned by
// every context's ContextClass. It gives textures and shaders handles from one counter, and tests
// set its IsValid and IndexSupport fields as switches. TRecordingContext3D appends a short text to
// Calls for each hook and keeps the positions of each drawn batch, read through its indices. It
// fills read-backs with the PixelAt pattern. Because the class instance is static, its handle
// counter and switches keep their values between tests in one process.
class TRecordingContext3D;

class TRecordingContextClass : public TContext3DClassOf<TRecordingContext3D> {
 public:
  std::string ClassName() const override { return "TRecordingContext3D"; }
  bool Valid() const override { return IsValid; }
  TIndexBufferSupport GetIndexBufferSupport() const override { return IndexSupport; }
  // Pre-increment makes the first handle 1. Finalize resets a handle to 0, a value this counter
  // does not hand out until it wraps.
  void DoInitializeTexture(TTexture* ATexture) const override { ATexture->SetHandle(++NextHandle); }
  void DoFinalizeTexture(TTexture* ATexture) const override { ATexture->SetHandle(0); }
  void DoUpdateTexture(TTexture* ATexture, const void* ABits, int APitch) const override {
    (void)ATexture, (void)ABits;
    // The pixel data is ignored. Only the row stride is kept, so a test can check the pitch an
    // upload used.
    LastUploadPitch = APitch;
  }
  void DoInitializeShader(TContextShader* AShader) const override { AShader->SetHandle(++NextHandle); }
  void DoFinalizeShader(TContextShader* AShader) const override { AShader->SetHandle(0); }

  // The static is built on first use, and that one object serves every TRecordingContext3D.
  static TRecordingContextClass& Instance() {
    static TRecordingContextClass LInstance;
    return LInstance;
  }

  bool IsValid = true;
  TIndexBufferSupport IndexSupport = TIndexBufferSupport::Int32;
  // These fields are mutable because the texture and shader hooks that change them are const
  // members.
  mutable uintptr_t NextHandle = 0;
  mutable int LastUploadPitch = 0;
};

class TRecordingContext3D : public TContext3D {
 public:
  const TContext3DClass& ContextClass() const override { return TRecordingContextClass::Instance(); }

  // Hook texts, in call order. Tests compare this sequence.
  std::vector<std::string> Calls;
  // The vertices of each batch as it arrived (positions are the first 12 bytes of a vertex).
  std::vector<std::vector<TPoint3D>> BatchPositions;
  // A false value makes DoBeginScene fail after it has logged "BeginScene".
  bool BeginSceneResult = true;
  // When true, DoEndScene throws an EContext3DException after logging, so tests can drive the
  // error path of ending a scene.
  bool RaiseInEndScene = false;
  // Pixel of the read-back: ARGB of (x, y) in target pixels.
  static TAlphaColor PixelAt(int AX, int AY) { return MakeAlphaColor(uint8_t(AX), uint8_t(AY), 0x80); }

  using TContext3D::GetCurrentProjectionMatrix;
  using TContext3D::GetCurrentScreenMatrix;

 protected:
  void DoCreateBuffer() override { Calls.push_back("CreateBuffer"); }
  void DoFreeBuffer() override { Calls.push_back("FreeBuffer"); }
  void DoResize() override { Calls.push_back("Resize"); }
  bool DoBeginScene() override {
    Calls.push_back("BeginScene");
    // Because of the short-circuit, the base DoBeginScene is not called when BeginSceneResult is
    // false.
    return BeginSceneResult && TContext3D::DoBeginScene();
  }
  void DoEndScene() override {
    Calls.push_back("EndScene");
    // The call is logged before the throw, so Calls shows the failed EndScene too.
    if (RaiseInEndScene) throw EContext3DException("end scene failed");
  }
  void DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, uint32_t AStencil) override {
    // The colour is logged in hex and the depth with %f. A test that asserts on this string must
    // match that exact formatting.
    Calls.push_back(Format("Clear %d %x %f %d", int(ATarget.Bits()), AColor, double(ADepth), int(AStencil)));
  }
  void DoSetContextState(TContextState AState) override { Calls.push_back(Format("State %d", int(AState))); }
  void DoSetStencilOp(TStencilOp, TStencilOp, TStencilOp) override { Calls.push_back("StencilOp"); }
  void DoSetStencilFunc(TStencilFunc, uint32_t, uint32_t) override { Calls.push_back("StencilFunc"); }
  void DoSetScissorRect(const TRectF&) override { Calls.push_back("Scissor"); }
  void DoSetShaders(TContextShader* AVertexShader, TContextShader* APixelShader) override {
    // A null shader is written as "-", so "Shaders V -" means only a vertex shader was set.
    Calls.push_back(Format("Shaders %s %s", AVertexShader ? AVertexShader->Name() : std::string("-"),
                           APixelShader ? APixelShader->Name() : std::string("-")));
  }
  void DoSetShaderVariable(const std::string& AName, const std::vector<TVector3D>& AData) override {
    Calls.push_back(Format("Var %s %d", AName, int(AData.size())));
    // Only the most recent vector data is kept. Each call overwrites LastVectors.
    LastVectors = AData;
  }
  void DoSetShaderVariable(const std::string& AName, TTexture*) override { Calls.push_back("Texture " + AName); }
  using TContext3D::DoSetShaderVariable;
  void DoDrawPrimitivesBatch(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                             const TVertexDeclaration&, int AVertexSize, int AVertexCount, int AIndexSize,
                             int AIndexCount) override {
    // Kind is logged as its integer, followed by the vertex and index counts. For example, 4
    // vertices drawn through 6 indices give "Batch K 4/6".
    Calls.push_back(Format("Batch %d %d/%d", int(AKind), AVertexCount, AIndexCount));
    std::vector<TPoint3D> LPositions;
    for (int I = 0; I < AIndexCount; ++I) {
      // An index size of 2 is read as uint16_t. Any other size is read as uint32_t.
      const uint32_t LIndex = AIndexSize == 2 ? static_cast<const uint16_t*>(AIndices)[I]
                                              : static_cast<const uint32_t*>(AIndices)[I];
      // Each index picks the vertex at index * vertex size bytes, and its first 12 bytes are read
      // as a TPoint3D. Index 3 with 20-byte vertices starts at byte 60. A quad drawn with 6
      // indices gives 6 points, with corners repeated.
      LPositions.push_back(*reinterpret_cast<const TPoint3D*>(static_cast<const uint8_t*>(AVertices) +
                                                              size_t(LIndex) * size_t(AVertexSize)));
    }
    BatchPositions.push_back(std::move(LPositions));
  }
  void DoCopyToBits(void* ABits, int APitch, const TRectF& ARect) override {
    Calls.push_back("CopyToBits");
    // The rect is truncated to ints, and the Bottom and Right edges are excluded. Each output row
    // starts (Y - Top) * APitch bytes into ABits. Each pixel is PixelAt of its target coordinates,
    // so for the rect (2, 3, 4, 5) the first row holds PixelAt(2, 3) and PixelAt(3, 3).
    for (int Y = int(ARect.Top); Y < int(ARect.Bottom); ++Y) {
      auto* LRow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ABits) + size_t(Y - int(ARect.Top)) * APitch);
      for (int X = int(ARect.Left); X < int(ARect.Right); ++X) LRow[X - int(ARect.Left)] = PixelAt(X, Y);
    }
  }

 public:
  // The data passed to the most recent vector DoSetShaderVariable call.
  std::vector<TVector3D> LastVectors;
};

}  // namespace vantrel::testing
