// The passes of the composite renderer's chain that live in units of their own: what the
// renderer sets on them and reads from them. The renderer makes them by class name through
// the class registry, so a chain whose unit is not linked in simply runs without that step
// (logged once); each pass class implements the interface of its kind.
#pragma once

namespace vantrel {

class TContext3D;
class TTexture;
class TVantrelRenderPassController;

inline constexpr char EmissiveBlurPassClassName[] = "Vantrel.Controller.Passes.EmissiveBlur.TVantrelRenderPassEmissiveBlur";
inline constexpr char GlobalIllumBlurPassClassName[] =
    "Vantrel.Controller.Passes.GlobalIllumBlur.TVantrelRenderPassGlobalIllumBlur";
inline constexpr char VoxelizePassClassName[] = "Vantrel.Controller.Passes.Voxelize.TVantrelRenderPassEmbeddedVoxelize";
inline constexpr char GlobalIllumPassClassName[] =
    "Vantrel.Controller.Passes.GlobalIllumination.TVantrelRenderPassEmbeddedGlobalIllum";

// A pass whose result may live in another texture than its output texture (ping-pong).
class IVantrelFinalOutputPass {
 public:
  virtual ~IVantrelFinalOutputPass() = default;
  virtual TTexture* GetFinalOutputTexture() = 0;
};

class IVantrelEmissiveBlurPass : public IVantrelFinalOutputPass {
 public:
  virtual void SetBlurAmount(float AValue) = 0;
  virtual void SetEmissiveTexture(TTexture* AValue) = 0;
};

class IVantrelGlobalIllumBlurPass : public IVantrelFinalOutputPass {
 public:
  virtual void SetBlurAmount(float AValue) = 0;
  virtual void SetGlobalIllumPass(TVantrelRenderPassController* AValue) = 0;
};

class IVantrelVoxelizePass {
 public:
  virtual ~IVantrelVoxelizePass() = default;
  // The grid size of a detail level the context can hold; may lower ADetail.
  virtual int GetVoxelSizeFromDetail(TContext3D* AContext, int& ADetail) = 0;
  virtual void SetVoxelSize(int AValue) = 0;
};

class IVantrelGlobalIllumPass {
 public:
  virtual ~IVantrelGlobalIllumPass() = default;
  virtual void SetVoxelGeometry(TVantrelRenderPassController* AValue) = 0;
  virtual void SetShadowStrength(float AValue) = 0;
  virtual void SetReflectionStrength(float AValue) = 0;
  virtual void SetPosition(TTexture* AValue) = 0;
  virtual void SetNormals(TTexture* AValue) = 0;
};

}  // namespace vantrel
