// Baking of animations: the bake component that plays an animation frame by frame on
// a model component, and the animation definition's frame buffers that keep the result.
#include "lib/defs/def_types_animation_cache.h"

#include "platform/fmx/animations.h"
#include "platform/rtl/construction.h"
#include "platform/rtl/log.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"
#include "platform/rtl/time.h"

namespace vantrel {

// A function-local static, so every bake shares one factory created on first use. It stays empty
// until the scene assigns it, and Construct tests it before calling.
TVantrelModelFactory& VantrelModelFactory() {
  static TVantrelModelFactory LFactory;
  return LFactory;
}

// --- TAnimationBuffer -------------------------------------------------------

TAnimationBuffer::TAnimationBuffer(TMeshDef* AMesh, TAnimationDef* AAnim) : FMesh(AMesh), FAnimation(AAnim) {
  // Only a non-null mesh is marked static.
  if (FMesh) FMesh->SetIsStatic(true);
}

// Drops this buffer's queued main-thread calls, so the linking lambda from SetFrameCount never
// runs on a destroyed buffer.
TAnimationBuffer::~TAnimationBuffer() { TThread::RemoveQueuedEvents(this); }

// Holds the buffer's lock. Negative counts clamp to 0. The same count keeps the baked frames; any
// other count discards them and resets the buffered state and count.
void TAnimationBuffer::SetFrameCount(int AFrameCount) {
  TMonitorLock LLock(this);
  AFrameCount = std::max(AFrameCount, 0);
  if (AFrameCount == FFrames.Count()) return;
  FIsBuffered = false;
  FBufferedFrames = 0;
  FFrames.Clear();
  // The frames draw what they do not hold from the mesh's own set. That set belongs to
  // the main thread, where its creation may still be queued: a bake on another thread
  // links the frames to it there, after the creation has run.
  const bool LMainThread = TThread::IsMainThread();
  // On the main thread the frames link to the mesh's set at creation. Elsewhere they start
  // unlinked, and the queued lambda links them.
  TCustomMeshBufferObject* LStatic = FMesh && LMainThread ? FMesh->BufferObject() : nullptr;
  for (int I = 0; I < AFrameCount; ++I) FFrames.Add(CreateMeshBufferObject(LStatic));
  if (!LMainThread && FMesh)
    TThread::Queue(this, [this] {
      // Locks the buffer so a concurrent SetFrameCount cannot replace FFrames while the frames are
      // linked.
      TMonitorLock LFramesLock(this);
      for (TCustomMeshBufferObject* LFrame : FFrames) LFrame->SetStaticBuffer(FMesh->BufferObject());
    });
}

// --- TAnimationDef: baking protocol ------------------------------------------

void TAnimationDef::Cache(TAnimationCaching* ACache) {
  if (!ACache) return;
  TMonitorLock LLock(this);
  // The flags are recorded before the bake, which then runs entirely under the definition's lock.
  FCachingFlags = ACache->Flags();
  ACache->Execute(this);
}

void TAnimationDef::InitializeCaching(TMeshDef* AMesh) {
  if (!AMesh) return;
  {
    TMonitorLock LLock(this);
    if (!FBuffers) FBuffers = std::make_unique<TAnimationBuffers>();
    // A model definition gets no buffer of its own, but its child meshes are still visited. Each
    // buffer is sized to the current FFrameCount, and a mesh seen again gets a new buffer that
    // replaces the old one.
    if (!dynamic_cast<TModelDef*>(AMesh)) {
      auto* LBuffer = new TAnimationBuffer(AMesh, this);
      FBuffers->AddOrSetValue(AMesh, LBuffer);
      LBuffer->SetFrameCount(FFrameCount);
    }
    if (const TObjectList<TTransformDef>* LChildren = AMesh->Children())
      for (TTransformDef* LChild : *LChildren)
        if (auto* LMesh = dynamic_cast<TMeshDef*>(LChild)) InitializeCaching(LMesh);
  }
  // Set after the recursion, and again by every nested call.
  FBufferingState = TAnimationBufferingState::Started;
}

TAnimationBuffer* TAnimationDef::StartCaching(TMeshDef* AMesh) {
  TMonitorLock LLock(this);
  // Once the state is Ready this returns null, so StoreFrame stops storing after FinishCaching.
  if (FBufferingState == TAnimationBufferingState::Ready || !FBuffers) return nullptr;
  TAnimationBuffer* const* LBuffer = FBuffers->Find(AMesh);
  return LBuffer ? *LBuffer : nullptr;
}

void TAnimationDef::CacheFrame(TAnimationBuffer* ABuffer, TVertexBuffer* AVertices, TIndexBuffer* AIndices,
                               TAnimationCachingFlags AFlags) {
  TMonitorLock LLock(this);
  if (!ABuffer || !AVertices || !AIndices) return;
  TMonitorLock LBufferLock(ABuffer);
  // A full buffer, bounded by both the animation's count and the buffer's own count, stores
  // nothing and reports Cached.
  if (ABuffer->FBufferedFrames >= FFrameCount || ABuffer->FBufferedFrames >= ABuffer->FFrames.Count()) {
    FBufferingState = TAnimationBufferingState::Cached;
    return;
  }
  FBufferingState = TAnimationBufferingState::Caching;
  // Frames fill in order: FBufferedFrames is the index of the next empty slot.
  TCustomMeshBufferObject* LFrame = ABuffer->FFrames.Items(ABuffer->FBufferedFrames);
  const bool LCompressed = AFlags.Contains(TAnimationCachingFlag::Compressed);
  // Three cases: positions only (compressed or raw), the whole vertex buffer's bytes compressed,
  // or the whole vertex buffer pushed as is.
  if (AFlags.Contains(TAnimationCachingFlag::VertexPosition)) {
    if (LCompressed) {
      LFrame->SetCompressed(TMeshBufferComponent::Vertex,
                            TAnimationFrameCompression::Compress(TVertexFormat::Vertex, AVertices).release());
    } else {
      // The positions alone, also when the source holds further components.
      std::unique_ptr<TMemoryStream> LPositions =
          TAnimationFrameCompression::GetSourceStream(TVertexFormat::Vertex, AVertices);
      LFrame->PushData(TMeshBufferComponent::Vertex, LPositions->Memory(), intptr_t(LPositions->Size()));
    }
  } else if (LCompressed) {
    LFrame->SetCompressed(TMeshBufferComponent::All,
                          TAnimationFrameCompression::Compress(AVertices->Buffer(), int64_t(AVertices->Size())).release());
  } else {
    LFrame->PushData(TMeshBufferComponent::All, AVertices);
  }
  // With FFrameCount 3, the first two stores leave the state at Caching; the third raises the
  // count to 3 and sets Cached, which StoreFrame uses to mark the buffer complete.
  if (++ABuffer->FBufferedFrames == FFrameCount) FBufferingState = TAnimationBufferingState::Cached;
}

void TAnimationDef::StopCaching(TAnimationBuffer* ABuffer) {
  if (!ABuffer) return;
  TMonitorLock LLock(this);
  // Marks the buffer as holding a complete set of frames.
  ABuffer->SetIsBuffered(true);
}

// Sets the state without taking the lock; after this, StartCaching returns null and
// GetNextCacheFrame serves frames.
void TAnimationDef::FinalizeCaching() { FBufferingState = TAnimationBufferingState::Ready; }

TCustomMeshBufferObject* TAnimationDef::GetNextCacheFrame(TMeshDef* AMesh, int32_t AFrame) {
  TMonitorLock LLock(this);
  try {
    if (FBufferingState != TAnimationBufferingState::Ready || !FBuffers) return nullptr;
    TAnimationBuffer* const* LBuffer = FBuffers->Find(AMesh);
    if (!LBuffer) return nullptr;
    const TObjectList<TCustomMeshBufferObject>& LFrames = (*LBuffer)->Frames();
    if (LFrames.Count() == 0) return nullptr;
    // Past the end (a player at the end of a cycle) or before the start: the first frame.
    TCustomMeshBufferObject* LFrame = LFrames.Items(AFrame >= 0 && AFrame < LFrames.Count() ? AFrame : 0);
    // The mesh may have rebuilt or dropped its own set since the bake: the frame draws what it
    // does not hold from the set the mesh has now, never from one that is gone.
    TCustomMeshBufferObject* LStatic = AMesh->BufferObject();
    if (LFrame->StaticBuffer() != LStatic) LFrame->SetStaticBuffer(LStatic);
    return LFrame;
  } catch (const std::exception& E) {
    Log.d("GetNextCacheFrame failed - " + std::string(E.what()));
    // Logs and then rethrows the same exception unchanged.
    throw;
  }
}

void TAnimationDef::ResizeFrameBuffers() {
  if (!FBuffers) return;
  // Each buffer follows the new count, and an unchanged count keeps its frames.
  for (const auto& LPair : *FBuffers) LPair.Value->SetFrameCount(FFrameCount);
}

// --- TModelDef -------------------------------------------------------------

void TModelDef::CacheAnimations(const std::vector<TValue>& ASelected, TAnimationCachingFlags AFlags,
                                TComponent* AModel) {
  const TStopwatch LWatch = TStopwatch::StartNew();
  // The stopwatch is started first, but nothing is logged when there are no animations.
  if (!FAnimations || FAnimations->Count() == 0) return;
  int LCount = 0;
  // One bake object serves every selected animation, so a model component it must build is made
  // only once.
  TObjectPtr<TAnimationCaching> LCaching(New<TAnimationCaching>(this, AFlags, AModel));
  for (TAnimationDef* LAnimation : *FAnimations) {
    // An empty selection means all animations. Only string values are compared with ids; other
    // kinds select nothing.
    bool LSelected = ASelected.empty();
    for (const TValue& LValue : ASelected)
      if (LValue.Kind() == TTypeKind::tkString && LValue.AsString() == LAnimation->Id()) LSelected = true;
    // Only animations in state None are baked. A change in frame count resets the state to None,
    // so such an animation can be baked again.
    if (!LSelected || LAnimation->BufferingState() != TAnimationBufferingState::None) continue;
    LAnimation->Cache(LCaching.get());
    ++LCount;
  }
  Log.d("Caching %d animations: elapsed time %n ms", LCount, LWatch.Elapsed().TotalMilliseconds());
}

// --- TAnimationCaching -------------------------------------------------------

TClass TAnimationCaching::ClassInfo() {
  static const TClass LInfo =
      TClassBuilder<TAnimationCaching>("TAnimationCaching", "Vantrel.DefTypes", TComponent::ClassInfo()).Build();
  return LInfo;
}

void TAnimationCaching::Construct(TModelDef* ADef, TAnimationCachingFlags AFlags, TComponent* AModel) {
  TComponent::Construct(nullptr);
  FFlags = AFlags;
  FModelDef = ADef;
  // A supplied model that is not an IVantrelModel is rejected before it is stored.
  if (AModel && !dynamic_cast<IVantrelModel*>(AModel))
    throw Exception("failed to cache model animations - model not a valid TVantrelModel");
  FModel = AModel;
  if (!FModel) {
    if (!VantrelModelFactory()) throw Exception("failed to cache model animations - no model component available");
    TComponent* LModel = VantrelModelFactory()();
    auto* LVantrelModel = dynamic_cast<IVantrelModel*>(LModel);
    if (!LVantrelModel) {
      // Frees a factory product that is not a model before throwing, since nothing else holds it.
      if (LModel) LModel->Free();
      throw Exception("failed to cache model animations - model not a valid TVantrelModel");
    }
    FModel = LModel;
    // Marks the model as made here, so the destructor frees it.
    FIsModelTemp = true;
    LVantrelModel->LoadFromDefinition(ADef);
  }
}

TAnimationCaching::~TAnimationCaching() {
  FMeshBuffers.reset();
  // Frees the model only if Construct made it; a caller's model is left alone.
  if (FIsModelTemp && FModel) FModel->Free();
  FModel = nullptr;
}

void TAnimationCaching::Execute(TAnimationDef* AAnimDef) {
  auto* LModel = dynamic_cast<IVantrelModel*>(FModel);
  if (!LModel || !AAnimDef) return;
  FAnimDef = AAnimDef;
  // Recomputes the duration and frame count first. This may reset the buffering state and resize
  // the buffers before any frame is stored.
  FAnimDef->PrepareAnimationData();
  IVantrelAnimationManager* LManager = dynamic_cast<IVantrelAnimationManager*>(FModel);
  // Looks for the manager on the model itself first, then among its owned components.
  for (int I = 0; !LManager && I < FModel->ComponentCount(); ++I)
    LManager = dynamic_cast<IVantrelAnimationManager*>(FModel->Components(I));
  FAnimation = LManager ? LManager->GetAnimation(FAnimDef) : nullptr;
  const int LFrames = FAnimDef->FrameCount();
  // Nothing is played if no animation is registered for the definition or the duration gives zero
  // frames.
  if (!FAnimation || LFrames < 1) return;
  FLastTime = 0;
  FTotalTime = 0;
  // The first frame lies at time 0 and the last at the duration; a single frame needs no step.
  FFrameTime = LFrames > 1 ? FAnimDef->Duration() / (LFrames - 1) : 0;

  FAnimation->Start();
  TAnimationTimer* LTimer = TAnimationTimer::Instance();
  const bool LTimerEnabled = LTimer && LTimer->Enabled();
  // The shared timer is turned off so time cannot advance the animation while frames are stepped
  // by hand. LRestore puts back its earlier state on success and on failure.
  if (LTimer) LTimer->SetEnabled(false);
  auto LRestore = [&] {
    FAnimation->Stop();
    if (LTimer) LTimer->SetEnabled(LTimerEnabled);
  };
  try {
    if (OnBeginAnimation) OnBeginAnimation(FAnimDef, FAnimation, TAnimationCachingState::Started);
    PrepareCaching();
    try {
      ResetKeyAnimations();
      ISkeletonKeyAnimation* LSkeleton = FAnimation->Skeleton();
      for (int I = 0; I < LFrames; ++I) {
        BeginFrame(I, LFrames);
        try {
          // The skeleton is evaluated at FLastTime. Each armature then skins into the
          // position-only buffers collected by PrepareCaching.
          if (LSkeleton) LSkeleton->ProcessAnimationRemote(float(FLastTime), float(FFrameTime));
          for (int C = 0; C < FModel->ComponentCount(); ++C)
            if (auto* LArmature = dynamic_cast<IVantrelArmature*>(FModel->Components(C)))
              LArmature->AnimateSkin(FMeshBuffers.get());
          FLastTime += FFrameTime;
        } catch (...) {
          // EndFrame still runs for a failed frame, storing whatever state the meshes hold, before
          // the error propagates.
          EndFrame(I, LFrames);
          throw;
        }
        EndFrame(I, LFrames);
      }
    } catch (...) {
      // FinishCaching runs on failure too, so the definition ends Ready and the key animations are
      // reset.
      FinishCaching();
      throw;
    }
    FinishCaching();
  } catch (...) {
    LRestore();
    throw;
  }
  LRestore();
  // OnEndAnimation fires only when every frame succeeded.
  if (OnEndAnimation) OnEndAnimation(FAnimDef, FAnimation, TAnimationCachingState::Finished);
}

void TAnimationCaching::ResetKeyAnimations() {
  ISkeletonKeyAnimation* LSkeleton = FAnimation ? FAnimation->Skeleton() : nullptr;
  if (!LSkeleton) return;
  // Resets every key animation, so the bake starts from the first frame and leaves them at it
  // afterwards.
  for (int I = 0; I < LSkeleton->InterpolatorsCount(); ++I)
    if (IPropertyKeyAnimation* LKey = LSkeleton->Interpolators(I)) LKey->ResetCaching();
}

void TAnimationCaching::PrepareCaching() {
  if (!FFlags.Contains(TAnimationCachingFlag::VertexPosition)) {
    // Nothing is stored: the definition is ready before the first frame.
    FinishCaching();
    return;
  }
  // The position buffers are collected before InitializeCaching creates the frame buffers starting
  // from the model's definition.
  FMeshBuffers = std::make_unique<TAnimationMeshBuffers>();
  auto* LModel = dynamic_cast<IVantrelModel*>(FModel);
  CollectPositionBuffers(LModel);
  FAnimDef->InitializeCaching(dynamic_cast<TMeshDef*>(LModel->Def()));
}

void TAnimationCaching::FinishCaching() {
  ResetKeyAnimations();
  FMeshBuffers.reset();
  FAnimDef->FinalizeCaching();
}

void TAnimationCaching::CollectPositionBuffers(IVantrelMesh* AMesh) {
  if (!AMesh) return;
  TMeshData* LData = AMesh->MeshData();
  auto* LDef = dynamic_cast<TMeshDef*>(AMesh->Def());
  // Copies positions only, one buffer per mesh definition. A mesh without vertices gets no entry,
  // so armatures skin into its own buffer.
  if (LData && LDef && LData->VertexBuffer().Length() > 0) {
    const TVertexBuffer& LSource = LData->VertexBuffer();
    auto LPositions = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, LSource.Length());
    for (int I = 0; I < LSource.Length(); ++I) LPositions->SetVertices(I, LSource.Vertices(I));
    FMeshBuffers->AddOrSetValue(LDef, LPositions.release());
  }
  // Recurses so that sub-meshes at every depth get their own buffers.
  for (int I = 0; I < AMesh->MeshesCount(); ++I) CollectPositionBuffers(AMesh->Meshes(I));
}

void TAnimationCaching::BeginFrame(int ACurrent, int ATotal) {
  if (OnBeginFrame) OnBeginFrame(FAnimDef, FAnimation, ACurrent, ATotal);
}

void TAnimationCaching::StoreFrame(IVantrelMesh* AMesh, int ACurrent) {
  if (!AMesh) return;
  auto* LDef = dynamic_cast<TMeshDef*>(AMesh->Def());
  if (TAnimationBuffer* LBuffer = LDef ? FAnimDef->StartCaching(LDef) : nullptr) {
    auto LStop = [&] {
      // The buffer is marked complete only after the store that filled it, which CacheFrame
      // signals by setting Cached.
      if (FAnimDef->BufferingState() == TAnimationBufferingState::Cached) FAnimDef->StopCaching(LBuffer);
    };
    try {
      TMeshData* LData = AMesh->MeshData();
      TVertexBuffer* LVertices = nullptr;
      if (FMeshBuffers)
        if (TVertexBuffer* const* LPositions = FMeshBuffers->Find(LDef)) LVertices = *LPositions;
      // Prefers the skinned position buffer and falls back to the mesh's current vertices.
      if (!LVertices && LData) LVertices = &LData->VertexBuffer();
      FAnimDef->CacheFrame(LBuffer, LVertices, LData ? &LData->IndexBuffer() : nullptr, FFlags);
      if (OnCached) OnCached(FAnimDef, FAnimation, ACurrent, LBuffer);
    } catch (...) {
      LStop();
      throw;
    }
    LStop();
  }
  // Sub-meshes are stored even when this mesh has no buffer, such as the model itself.
  for (int I = 0; I < AMesh->MeshesCount(); ++I) StoreFrame(AMesh->Meshes(I), ACurrent);
}

void TAnimationCaching::EndFrame(int ACurrent, int ATotal) {
  // Starts the store at the model component and walks its whole mesh tree.
  StoreFrame(dynamic_cast<IVantrelModel*>(FModel), ACurrent);
  // FTotalTime advances by one step per stored frame, alongside FLastTime.
  FTotalTime += FFrameTime;
  if (OnEndFrame) OnEndFrame(FAnimDef, FAnimation, ACurrent, ATotal);
}

}  // namespace vantrel
