// Baking of animations: an animation of a model is played from its first to its last
// frame without waiting for time to pass, and each frame's vertices of every mesh are
// stored in the animation definition's frame buffers, optionally zlib-compressed.
// Playback then draws the stored frames instead of evaluating and skinning.
//
// The bake drives scene components (the model, its meshes and armatures) and the
// animation objects that play an animation. Those live in folders above the model
// definitions, so the bake reaches them through the small interfaces below, which the
// scene and animation components implement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "lib/defs/def_types.h"
#include "lib/defs/def_types_mesh_buffer.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/mesh.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/streams.h"

namespace vantrel {

// Position-only vertex buffers by mesh definition; the bake's skinning target.
using TAnimationMeshBuffers = TObjectDictionary<const TMeshDef*, TVertexBuffer>;

// ---------------------------------------------------------------------------
// What the bake needs of the scene and animation components.

// A mesh component of the scene.
class IVantrelMesh {
 public:
  virtual ~IVantrelMesh() = default;
  // The definition the component was built from.
  virtual TCustomDef* Def() const = 0;
  // The current vertex and index buffers, with this frame's skinning and key
  // animations applied.
  virtual TMeshData* MeshData() = 0;
  // The sub-mesh components, in order.
  virtual int MeshesCount() const = 0;
  virtual IVantrelMesh* Meshes(int AIndex) const = 0;
};

// One key animation of a skeleton animation (one per interpolator definition).
class IPropertyKeyAnimation {
 public:
  virtual ~IPropertyKeyAnimation() = default;
  // Forgets the resolved targets, resets the tick counters, goes to the first frame.
  virtual void ResetCaching() = 0;
};

// The composite key animation of an animation.
class ISkeletonKeyAnimation {
 public:
  virtual ~ISkeletonKeyAnimation() = default;
  virtual int InterpolatorsCount() const = 0;
  virtual IPropertyKeyAnimation* Interpolators(int AIndex) const = 0;
  // Advances every key animation by one step at ATime (seconds) and applies the
  // values to the scene.
  virtual void ProcessAnimationRemote(float ATime, float ADeltaTime) = 0;
};

// The object that plays one animation of a model.
class IVantrelAnimation {
 public:
  virtual ~IVantrelAnimation() = default;
  // Enables the skeleton animation and makes this the manager's current animation.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual ISkeletonKeyAnimation* Skeleton() const = 0;
};

class IVantrelAnimationManager {
 public:
  virtual ~IVantrelAnimationManager() = default;
  // The animation registered under ADef's identifier, or null.
  virtual IVantrelAnimation* GetAnimation(const TAnimationDef* ADef) const = 0;
};

// An armature component: an owned component of its model.
class IVantrelArmature {
 public:
  virtual ~IVantrelArmature() = default;
  // Skins the armature's meshes for the model's current animation, into the buffer of
  // each mesh's definition in AMeshBuffers when there is one, else into the mesh's own.
  virtual void AnimateSkin(TAnimationMeshBuffers* AMeshBuffers) = 0;
};

// The model component: a mesh component with its animations. Its animation manager is
// the model itself or one of the components it owns; the armatures are found among the
// components it owns. The mesh side is a virtual base: the model is a mesh component,
// which implements it already.
class IVantrelModel : public virtual IVantrelMesh {
 public:
  // Builds the component tree from the definition and keeps the definition as Def.
  virtual void LoadFromDefinition(TModelDef* ADef) = 0;
};

// Makes an empty model component (a TComponent that is an IVantrelModel), without
// owner. The scene installs it at start-up; a bake without a model needs it.
using TVantrelModelFactory = std::function<TComponent*()>;
TVantrelModelFactory& VantrelModelFactory();

// ---------------------------------------------------------------------------
// Frame compression: one vertex component packed tightly, compressed with zlib.

class TAnimationFrameCompression {
 public:
  // Bytes one vertex takes in the packed stream of AFormat; 0 for no known component.
  static int PackedComponentSize(TVertexFormat AFormat);

  // Writes AFormat's component of every vertex, in vertex order and nothing else, at
  // AStream's position; then rewinds AStream.
  static void SetSourceStream(TVertexFormat AFormat, const TVertexBuffer* ABuffer, TMemoryStream& AStream);
  // Writes the ASize bytes at AData at AStream's position; then rewinds AStream.
  static void SetSourceStream(const void* AData, int64_t ASize, TMemoryStream& AStream);
  static std::unique_ptr<TMemoryStream> GetSourceStream(TVertexFormat AFormat, const TVertexBuffer* ABuffer);
  static std::unique_ptr<TMemoryStream> GetSourceStream(const void* AData, int64_t ASize);

  // The packed component (or the bytes) as a zlib stream at the highest level; the
  // result's position is at its end.
  static std::unique_ptr<TMemoryStream> Compress(TVertexFormat AFormat, const TVertexBuffer* ABuffer);
  static std::unique_ptr<TMemoryStream> Compress(const void* AData, int64_t ASize);
  // The inflated content of the zlib data from AStream's position on, rewound.
  static std::unique_ptr<TMemoryStream> Decompress(TStream& AStream);
};

// ---------------------------------------------------------------------------
// Frame buffers: the baked frames of one mesh for one animation.

class TAnimationBuffer {
 public:
  // Makes the mesh static: its other attributes and indices are drawn from its own
  // buffer set, the frames supply the animated vertices.
  TAnimationBuffer(TMeshDef* AMesh, TAnimationDef* AAnim);
  TAnimationBuffer(const TAnimationBuffer&) = delete;
  TAnimationBuffer& operator=(const TAnimationBuffer&) = delete;
  virtual ~TAnimationBuffer();

  TMeshDef* Mesh() const { return FMesh; }
  TAnimationDef* Animation() const { return FAnimation; }
  bool IsBuffered() const { return FIsBuffered; }
  void SetIsBuffered(bool AValue) { FIsBuffered = AValue; }
  const TObjectList<TCustomMeshBufferObject>& Frames() const { return FFrames; }
  int BufferedFrames() const { return FBufferedFrames; }
  // Empty frame objects of the new count (nothing when the count is unchanged).
  void SetFrameCount(int AFrameCount);

 private:
  friend class TAnimationDef;
  TMeshDef* FMesh;
  TAnimationDef* FAnimation;
  bool FIsBuffered = false;
  TObjectList<TCustomMeshBufferObject> FFrames{true};
  int FBufferedFrames = 0;
};

class TAnimationBuffers : public TObjectDictionary<const TMeshDef*, TAnimationBuffer> {};

// ---------------------------------------------------------------------------
// The bake.

enum class TAnimationCachingState : uint8_t { Started, Finished };

using TOnAnimationNotify =
    std::function<void(TAnimationDef* ADef, IVantrelAnimation* AInstance, TAnimationCachingState AState)>;
using TOnAnimationFrameNotifiy =
    std::function<void(TAnimationDef* ADef, IVantrelAnimation* AInstance, int ACurrent, int ATotal)>;
using TOnAnimationCachedNotify =
    std::function<void(TAnimationDef* ADef, IVantrelAnimation* AInstance, int AFrame, TAnimationBuffer* ABuffer)>;

// Bakes the animations of one model, one after another. Created with New<>() and
// without owner; a model component it had to make itself goes with it.
class TAnimationCaching : public TComponent {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  using TComponent::Construct;
  // AModel: the model component to play the animations on (an IVantrelModel), or null
  // to build one from ADef.
  virtual void Construct(TModelDef* ADef, TAnimationCachingFlags AFlags, TComponent* AModel);
  ~TAnimationCaching() override;

  TAnimationCachingFlags Flags() const { return FFlags; }
  TModelDef* ModelDef() const { return FModelDef; }
  TComponent* Model() const { return FModel; }

  // Bakes AAnimDef; called through the definition's Cache, which holds its lock.
  void Execute(TAnimationDef* AAnimDef);
  void BeginFrame(int ACurrent, int ATotal);
  // Stores the frame of every mesh, then notifies.
  void EndFrame(int ACurrent, int ATotal);

  TOnAnimationNotify OnBeginAnimation;
  TOnAnimationNotify OnEndAnimation;
  TOnAnimationFrameNotifiy OnBeginFrame;
  TOnAnimationFrameNotifiy OnEndFrame;
  TOnAnimationCachedNotify OnCached;

 private:
  void PrepareCaching();
  void FinishCaching();
  void ResetKeyAnimations();
  void CollectPositionBuffers(IVantrelMesh* AMesh);
  void StoreFrame(IVantrelMesh* AMesh, int ACurrent);

  TModelDef* FModelDef = nullptr;
  TAnimationDef* FAnimDef = nullptr;
  TAnimationCachingFlags FFlags;
  TComponent* FModel = nullptr;
  bool FIsModelTemp = false;
  IVantrelAnimation* FAnimation = nullptr;
  double FLastTime = 0;
  double FTotalTime = 0;
  double FFrameTime = 0;
  std::unique_ptr<TAnimationMeshBuffers> FMeshBuffers;
};

}  // namespace vantrel
