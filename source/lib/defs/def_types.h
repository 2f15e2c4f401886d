// The model definition tree: the loader-neutral description of a model that importers
// fill, scene components load from and store into, and whose JSON form is the body of
// the engine's model files. Every definition writes "Type" (its unit-qualified class
// name) and "Id" first; references by identifier that cannot be resolved while a model
// is read are resolved in one pass once everything is read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/defs/def_types_mesh_buffer.h"
#include "lib/defs/def_types_texture.h"
#include "lib/defs/def_types_utils.h"
#include "lib/utils/geometry.h"
#include "platform/fmx/animations.h"
#include "platform/fmx/bitmap.h"
#include "platform/fmx/classes.h"
#include "platform/fmx/colors.h"
#include "platform/fmx/context3d.h"
#include "platform/fmx/mesh.h"
#include "platform/fmx/shader.h"
#include "platform/fmx/texture.h"
#include "platform/fmx/types.h"
#include "platform/fmx/types3d.h"
#include "platform/rtl/containers.h"
#include "platform/rtl/construction.h"
#include "platform/rtl/json.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/value.h"

namespace vantrel {

class TModelDef;
class TStream;
class TMeshDef;
class TMaterialDef;
class TBehaviourDef;
class TTransformDef;
class TAnimationDef;
class TAnimationStageDef;
class TComponent;

// Declares the class name a definition writes as "Type" and its instance size.
#define VANTREL_DEF_CLASS(Name)                                    \
 public:                                                           \
  static const char* StaticClassName() { return #Name; }          \
  const char* ClassName() const override { return #Name; }        \
  int64_t InstanceSize() const override { return sizeof(Name); }  \
                                                                   \
 private:

// ---------------------------------------------------------------------------
// Definition base.

class TCustomDef {
 public:
  TCustomDef() = default;
  TCustomDef(const TCustomDef&) = delete;
  TCustomDef& operator=(const TCustomDef&) = delete;
  virtual ~TCustomDef() = default;

  virtual const char* ClassName() const { return "TCustomDef"; }
  virtual const char* UnitName() const { return "Vantrel.DefTypes"; }
  virtual int64_t InstanceSize() const { return sizeof(TCustomDef); }
  std::string QualifiedClassName() const { return std::string(UnitName()) + "." + ClassName(); }

  const std::string& Id() const { return FId; }
  void SetId(std::string AValue) { FId = std::move(AValue); }

  virtual int64_t GetSize() const;
  virtual TObject* GetAssetsPackage() const;
  virtual std::unique_ptr<TJSONObject> ToJSON() const;
  virtual void FromJSON(TModelDef* AModel, const TJSONObject* AValue);
  virtual bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue);

  static std::unique_ptr<TJSONValue> RttiValueToJSON(const TValue& AValue);
  static TValue JSONToRttiValue(const TJSONValue* AValue);

  // JSON member readers: the default when the member is absent or of another kind.
  static std::string ReadJSONText(const TJSONObject* AValue, std::string_view AKey, const std::string& ADefault);
  static std::string ReadJSONString(const TJSONObject* AValue, std::string_view AKey, const std::string& ADefault);
  static double ReadJSONFloat(const TJSONObject* AValue, std::string_view AKey, double ADefault);
  static int32_t ReadJSONInteger(const TJSONObject* AValue, std::string_view AKey, int32_t ADefault);
  static bool ReadJSONBoolean(const TJSONObject* AValue, std::string_view AKey, bool ADefault);
  static TPoint3D ReadJSONPoint3D(const TJSONObject* AValue, std::string_view AKey, const TPoint3D& ADefault);
  static TMatrix3D ReadJSONMatrix3D(const TJSONObject* AValue, std::string_view AKey, const TMatrix3D& ADefault);
  static TAlphaColorF ReadJSONAlphaColorF(const TJSONObject* AValue, std::string_view AKey,
                                          const TAlphaColorF& ADefault);
  static TGUID ReadJSONGUID(const TJSONObject* AValue, std::string_view AKey, const TGUID& ADefault);
  static bool HasJSONValue(const TJSONObject* AValue, std::string_view AKey);
  template <class T>
  static bool IsJSONValueOfClass(const TJSONObject* AValue, std::string_view AKey) {
    const TJSONValue* LValue = AValue ? AValue->GetValue(AKey) : nullptr;
    return LValue && LValue->TryAs<T>();
  }
  // A JSON number read as an integer: rounded (halves to even) when its text holds "." or ",".
  // A number outside the integer's range raises EConvertError rather than wrapping.
  static int64_t JSONNumberToInteger(const TJSONNumber& ANumber) { return JSONNumberToInteger(ANumber.Text()); }
  static int64_t JSONNumberToInteger(std::string_view ANumberText);
  static int32_t JSONNumberToInt32(const TJSONNumber& ANumber);

 private:
  std::string FId;
};

// The dictionary of named typed values of transforms, behaviours and extensions.
class TProperties : public TDictionary<std::string, TValue> {
 public:
  int64_t GetSize() const;
  void ToJSON(TJSONObject* AJSON) const;
  void FromJSON(const TJSONObject* AValue);
};

// One entry of a uniform buffer as it travels through a property value.
struct TUBOUniformDef {
  std::string Name;
  int32_t DataType = 0;
  int32_t Layout = 0;
  int32_t ArrayLength = 0;
  std::string ValueAsString;
  bool operator==(const TUBOUniformDef&) const = default;
};
// Typed values carry it as a record ("TUBOUniformDef").
const TRecordTypeInfo* GetTypeInfo(const TUBOUniformDef*);

// A reference to another definition by identifier; its own Id names the target.
template <class T>
class TRefDef : public TCustomDef {
 public:
  T* Reference() const { return FReference; }
  void SetReference(T* AValue) { FReference = AValue; }

 protected:
  T* FReference = nullptr;
};

class TBehaviourRefDef : public TRefDef<TBehaviourDef> {
  VANTREL_DEF_CLASS(TBehaviourRefDef)
 public:
  const std::string& DisplayName() const { return FDisplayName; }
  void SetDisplayName(std::string AValue) { FDisplayName = std::move(AValue); }
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  std::string FDisplayName;
};

class TMaterialRefDef : public TRefDef<TMaterialDef> {
  VANTREL_DEF_CLASS(TMaterialRefDef)
 public:
  std::unique_ptr<TJSONObject> ToJSON() const override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
};

// ---------------------------------------------------------------------------
// Transform, segment and group definitions.

using TTransformTraverseProc = std::function<bool(TTransformDef* AParent, int AIndex, TTransformDef* AChild)>;

class TTransformDef : public TCustomDef {
  VANTREL_DEF_CLASS(TTransformDef)
 public:
  explicit TTransformDef(TCustomDef* AOwner = nullptr);
  ~TTransformDef() override;

  virtual void SetOwnerDef(TCustomDef* ADef);
  virtual TTransformDef* GetOwner() const;
  virtual void SetOwner(TTransformDef* AValue) { SetOwnerDef(AValue); }
  virtual std::string GetQualifiedComponentName();
  virtual TModelDef* GetModel() const;
  TCustomDef* GetOwnerRef() const { return FOwner; }
  void SetOwnerRef(TCustomDef* AValue) { SetOwnerDef(AValue); }
  const std::string& OwnerId() const { return FOwnerId; }

  virtual int AddChild(TTransformDef* ATransform);
  virtual void RemoveChild(TTransformDef* ATransform);
  virtual TTransformDef* ExtractChild(TTransformDef* ATransform);
  virtual void ClearChildren();
  virtual TTransformDef* FindChildById(std::string_view AId, bool AThrowException) const;
  virtual void AddMesh(TMeshDef* AMesh);
  virtual TMatrix3D GetAbsoluteTransformation() const;
  virtual TMatrix3D EvaluateGlobalTransformation() const { return FTransform; }

  void IncCopyCount() { ++FCopyCount; }
  int CopyCount() const { return FCopyCount; }
  void Traverse(bool ADeepTraverse, const TTransformTraverseProc& AProc);

  const TMatrix3D& Transform() const { return FTransform; }
  void SetTransform(const TMatrix3D& AValue) { FTransform = AValue; }
  TProperties& Properties() { return FProperties; }
  const TProperties& Properties() const { return FProperties; }
  // Nil until the first child is added. Read-only: the list changes through the operations
  // above, which keep the node's answers about it.
  const TObjectList<TTransformDef>* Children() const { return FChildren.get(); }
  int ChildCount() const { return FChildren ? FChildren->Count() : 0; }

  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 protected:
  // Reads a "Children"-like array: each element becomes a child made from its "Type".
  void ReadChildArray(TModelDef* AModel, const TJSONValue* AArray);
  // The elements of such an array, each made, read and added in turn.
  void ReadChildElements(TModelDef* AModel, const TJSONArray& AArray);
  // Light and camera nodes: the owner looked up again by its identifier once all is read.
  void LateResolveOwner(TModelDef* AModel);
  // The identifier as a component name, or APrefix with a number unique to this node.
  std::string SanitizedComponentName(const char* APrefix) const;

  std::string FOwnerId;
  TCustomDef* FOwner = nullptr;
  TMatrix3D FTransform = TMatrix3D::Identity;
  TProperties FProperties;
  std::unique_ptr<TObjectList<TTransformDef>> FChildren;
  int FCopyCount = 0;
  // How many children are vertex groups (kept by the operations that add and remove).
  int FVertexGroupChildren = 0;

 private:
  struct TChildIndex;
  // Whether ATransform is in the children list; a long list answers through an index.
  bool HasChild(const TTransformDef* ATransform) const;
  // Bookkeeping for a child that leaves the list.
  void ChildLeaving(const TTransformDef* ATransform);
  // A set of the children, made once the list grows long: adding stays linear in all.
  std::unique_ptr<TChildIndex> FChildIndex;

  friend class TModelDef;
  // A light or camera is held once: by the children of one node or by the list of one
  // model. Before it joins another holder it leaves the one it has.
  void LeaveHolder();
  // The node whose children hold this one, kept by the children operations.
  TTransformDef* FHeldBy = nullptr;
  // The model whose light or camera list holds this one, while that model lives.
  std::weak_ptr<TModelDef*> FListedIn;
};

class TSegmentDef : public TTransformDef {
  VANTREL_DEF_CLASS(TSegmentDef)
 public:
  using TTransformDef::TTransformDef;
  const std::string& ReferenceId() const { return FReferenceId; }
  void SetReferenceId(std::string AValue) { FReferenceId = std::move(AValue); }
  TTransformDef* Reference() const { return FReference; }
  void SetReference(TTransformDef* AValue) { FReference = AValue; }
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  std::string FReferenceId;
  TTransformDef* FReference = nullptr;
};

class TGroupDef : public TTransformDef {
  VANTREL_DEF_CLASS(TGroupDef)
 public:
  using TTransformDef::TTransformDef;
  std::string Author, Version, License, Link, Descr;
  double Timestamp = 0;  // days since 1899-12-30; 0 = not set
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
};

// ---------------------------------------------------------------------------
// Metadata, extension and behaviour definitions.

class TMetaDef : public TCustomDef {
  VANTREL_DEF_CLASS(TMetaDef)
 public:
  void Clear() { FTags.Clear(); }
  TValue GetTag(const std::string& AIndex) const;
  void SetTag(const std::string& AIndex, const TValue& AValue);
  std::string GetTagAsString(const std::string& AIndex) const;
  int64_t GetTagAsInt(const std::string& AIndex) const;
  double GetTagAsFloat(const std::string& AIndex) const;
  bool GetTagAsBool(const std::string& AIndex) const;
  void SetTagAsString(const std::string& AIndex, const std::string& AValue) { SetTag(AIndex, TValue::From(AValue)); }
  void SetTagAsInt(const std::string& AIndex, int64_t AValue) { SetTag(AIndex, TValue::From(AValue)); }
  void SetTagAsFloat(const std::string& AIndex, double AValue) { SetTag(AIndex, TValue::From(AValue)); }
  void SetTagAsBool(const std::string& AIndex, bool AValue) { SetTag(AIndex, TValue::From(AValue)); }
  const TDictionary<std::string, TValue>& Tags() const { return FTags; }

  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TDictionary<std::string, TValue> FTags;
};

class TModelMetaDef : public TMetaDef {
  VANTREL_DEF_CLASS(TModelMetaDef)
 public:
  std::string Title() const { return GetTagAsString("Title"); }
  void SetTitle(const std::string& AValue) { SetTagAsString("Title", AValue); }
  std::string Descr() const { return GetTagAsString("Descr"); }
  void SetDescr(const std::string& AValue) { SetTagAsString("Descr", AValue); }
  std::string Author() const { return GetTagAsString("Author"); }
  void SetAuthor(const std::string& AValue) { SetTagAsString("Author", AValue); }
  std::string License() const { return GetTagAsString("License"); }
  void SetLicense(const std::string& AValue) { SetTagAsString("License", AValue); }
  int64_t Polygons() const { return GetTagAsInt("Polygons"); }
  void SetPolygons(int64_t AValue) { SetTagAsInt("Polygons", AValue); }
  int64_t Vertices() const { return GetTagAsInt("Vertices"); }
  void SetVertices(int64_t AValue) { SetTagAsInt("Vertices", AValue); }
  bool MobileSuitable() const { return GetTagAsBool("MobileSuitable"); }
  void SetMobileSuitable(bool AValue) { SetTagAsBool("MobileSuitable", AValue); }
};

class TExtensionDef : public TCustomDef {
  VANTREL_DEF_CLASS(TExtensionDef)
 public:
  TProperties& Properties() { return FProperties; }
  const TProperties& Properties() const { return FProperties; }
  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TProperties FProperties;
};

class TExtensionDefList : public TObjectList<TExtensionDef> {
 public:
  using TObjectList<TExtensionDef>::TObjectList;
  TExtensionDef* FindExtensionById(std::string_view AId) const;
};

class TBehaviourDef : public TCustomDef {
  VANTREL_DEF_CLASS(TBehaviourDef)
 public:
  TBehaviourDef();
  const std::string& PrefabClass() const { return FPrefabClass; }
  void SetPrefabClass(std::string AValue) { FPrefabClass = std::move(AValue); }
  TProperties& Properties() { return FProperties; }
  const TProperties& Properties() const { return FProperties; }
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  std::string FPrefabClass;
  TProperties FProperties;
};

class TMaterialBehaviourDef : public TBehaviourDef {
  VANTREL_DEF_CLASS(TMaterialBehaviourDef)
};

// ---------------------------------------------------------------------------
// Vertex data.

enum class TVertexDataFlag : uint8_t { CalcNormals, CalcTangents, CalcTexCoords };
using TVertexDataFlags = TSet<TVertexDataFlag>;

struct TVertexData {
  TPoint3D Position;
  TPoint3D Normal;
  TPoint3D Binormal;
  TPoint3D Tangent;
  std::vector<TPointF> TexCoords;
  std::vector<TAlphaColorF> Colors;
  int32_t SmoothGroup = 0;
  TVertexDataFlags Flags;

  static TVertexData Create() { return {}; }
  std::unique_ptr<TJSONObject> ToJSON() const;
  void FromJSON(const TJSONObject* AValue);
  uint64_t GetHash() const;
  bool Equals(const TVertexData& V) const;
};
using PVertexData = TVertexData*;

// Source position index -> the built vertices that carry it, in the order added.
class TVertexIndexMap : public TDictionary<uint32_t, std::vector<uint32_t>> {
 public:
  void AddIndex(uint32_t AOriginal, uint32_t ACurrent);
  void Assign(const TVertexIndexMap* AMap);
};

using TTriangleIndex = std::array<uint32_t, 3>;
using T3DPolygon = std::vector<TPoint3D>;
using TPolygon = std::vector<TPointF>;

enum class TVertexOrder : uint8_t { CW, CCW };
enum class TFaceOrientation : uint8_t { FrontFace, BackFace, TwoFace };
enum class TCopyVertexOption : uint8_t { ExchangeYZ, ExchangeYX, ExchangeXZ };
using TCopyVertexOptions = TSet<TCopyVertexOption>;

// ---------------------------------------------------------------------------
// Mesh instances, custom mesh and mesh definitions.

class TCustomMeshDef;

// A vertex or index buffer of a mesh definition: owned, or borrowed from the mesh whose GPU
// buffers a linked definition draws from. A borrowed buffer is never freed here.
template <class T>
class TMeshSource {
 public:
  TMeshSource() = default;
  ~TMeshSource() { reset(); }
  TMeshSource(const TMeshSource&) = delete;
  TMeshSource& operator=(const TMeshSource&) = delete;
  TMeshSource& operator=(std::unique_ptr<T> AOwned) {
    reset();
    FBuffer = std::move(AOwned);
    return *this;
  }
  void Borrow(T* ABuffer) {
    reset();
    FBuffer.reset(ABuffer);
    FBorrowed = ABuffer != nullptr;
  }
  void reset() {
    if (FBorrowed) (void)FBuffer.release();
    FBorrowed = false;
    FBuffer.reset();
  }
  T* get() const { return FBuffer.get(); }
  T* operator->() const { return FBuffer.get(); }
  T& operator*() const { return *FBuffer; }
  explicit operator bool() const { return FBuffer != nullptr; }
  bool Borrowed() const { return FBorrowed; }

 private:
  std::unique_ptr<T> FBuffer;
  bool FBorrowed = false;
};

// Frees a buffer set on the main thread: at once there, queued from other threads.
void FreeMeshBufferObject(std::unique_ptr<TCustomMeshBufferObject> ASet);

class TMeshInstanceDef : public TCustomDef {
  VANTREL_DEF_CLASS(TMeshInstanceDef)
 public:
  explicit TMeshInstanceDef(TCustomMeshDef* AOwner = nullptr) : FMeshRef(AOwner) {}
  TCustomMeshDef* MeshRef() const { return FMeshRef; }
  TPoint3D Position;
  TPoint3D Scale{1, 1, 1};
  TPoint3D RotationAngle;
  TPoint3D RotationCenter;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TCustomMeshDef* FMeshRef;
};

class TCustomMeshDef : public TTransformDef {
  VANTREL_DEF_CLASS(TCustomMeshDef)
 public:
  explicit TCustomMeshDef(TCustomDef* AOwner = nullptr);
  ~TCustomMeshDef() override;

  TVertexFormats VertexFormat() const { return FVertexFormat; }
  void SetVertexFormat(TVertexFormats AValue) { FVertexFormat = AValue; }
  TIndexFormat IndexFormat() const { return FIndexFormat; }
  TFaceOrientation FaceOrientation() const { return FFaceOrientation; }
  void SetFaceOrientation(TFaceOrientation AValue) { FFaceOrientation = AValue; }
  bool IsStatic() const { return FIsStatic; }
  TMaterialRefDef* Material() const { return FMaterial.get(); }
  TVertexIndexMap& VertexIndexMap() { return FVertexIndexMap; }
  const TVertexIndexMap& VertexIndexMap() const { return FVertexIndexMap; }
  TObjectList<TMeshInstanceDef>& Instances() { return FInstances; }
  const TObjectList<TMeshInstanceDef>& Instances() const { return FInstances; }
  const std::vector<TPoint3D>& FaceNormals() const { return FFaceNormals; }

  virtual void SetMaterial(TMaterialRefDef* AValue);
  // A static definition is drawn from a GPU buffer set made from its buffers. The set is
  // made, uploaded and freed on the main thread (at once when called there, queued from
  // other threads); the flag changes at once.
  virtual void SetIsStatic(bool AValue);
  virtual TIndexBuffer* GetIndexSource() const { return FIndexSource.get(); }
  virtual TVertexBuffer* GetVertexSource() const { return FVertexSource.get(); }
  virtual void BoundingBoxChanged();
  virtual TBoundingBox GetBoundingBox();
  virtual void SetVertices(const TVertexBuffer* AVertices);
  virtual void SetIndices(const TIndexBuffer* AIndices);
  virtual void AddVertices(const std::vector<TVertexData>& AVertices, int AIndex, int ACount);
  virtual void AppendVertices(const std::vector<TVertexData>& AVertices, int AIndex, int ACount);
  virtual void AddIndices(const std::vector<uint32_t>& AIndices, int AIndex, int ACount, int AOffset);
  virtual void AddIndices(const std::vector<TTriangleIndex>& ATriangles, int AIndex, int ACount, int AOffset);
  virtual void AppendIndices(const std::vector<uint32_t>& AIndices, int AIndex, int ACount, int AOffset);
  virtual void AppendIndices(const std::vector<TTriangleIndex>& ATriangles, int AIndex, int ACount, int AOffset);
  virtual std::vector<TPoint3D> GetVertexPositions() const;
  virtual void AddVertexIndexMap(const TVertexIndexMap& AMap, int AOffset);
  virtual void AppendVertexIndexMap(const TVertexIndexMap& AMap, int AOffset);
  virtual void ApplyTransformation(const TMatrix3D& AMatrix) { FTransform = FTransform * AMatrix; }
  virtual void SetMaterialReference(TMaterialDef* AMaterial);

  void SetVertexFormatByVertexData(const TVertexData* AVertex);
  void CreateVertexSource(TVertexFormats AFormat);
  // The GPU buffer set of a static definition; null until made.
  TCustomMeshBufferObject* BufferObject() const { return FBufferObject.get(); }
  bool BuffersLinked() const { return FBuffersLinked; }
  // Uploads the current buffers again into the existing set (queued when ASync).
  void RefreshMeshBuffer(bool ASync);
  // Frees the set and, for a static definition with geometry, queues a new one.
  void UpdateMeshBuffer();
  // Draws from another mesh's GPU buffers and borrows its vertex and index buffers.
  void LinkMeshBuffer(TCustomMeshBufferObject* ABufferObject, TVertexBuffer* AVertices, TIndexBuffer* AIndices);
  void UnlinkMeshBuffer();
  void CreateIndexSource(TIndexFormat AFormat);

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 protected:
  // Reads the index members into a new index buffer (shared with vertex groups).
  void ReadIndicesFromJSON(const TJSONObject* AValue);
  // Both buffers are held and neither is empty.
  bool HasGeometry() const;
  // A new buffer set of the kind with the current buffers uploaded, replacing the held one.
  void MakeBufferObject(TVantrelPrimitivesKind AKind);
  void PushBuffers(TCustomMeshBufferObject* ASet) const;
  // Runs AProc on the main thread (at once when called there); dropped if the definition goes first.
  void QueueBufferCall(std::function<void()> AProc);

  TVertexFormats FVertexFormat;
  TIndexFormat FIndexFormat = TIndexFormat::UInt32;
  TFaceOrientation FFaceOrientation = TFaceOrientation::FrontFace;
  bool FIsStatic = false;
  bool FBuffersLinked = false;
  std::unique_ptr<TCustomMeshBufferObject> FBufferObject;
  bool FBoundingBoxUpdateNeeded = false;
  TBoundingBox FBoundingBox;
  std::vector<TPoint3D> FFaceNormals;
  TMeshSource<TVertexBuffer> FVertexSource;
  TMeshSource<TIndexBuffer> FIndexSource;
  TVertexIndexMap FVertexIndexMap;
  std::unique_ptr<TMaterialRefDef> FMaterial;
  TObjectList<TMeshInstanceDef> FInstances;
};

enum class TMeshDefCalculateNormalMethod : uint8_t { cnmDefault, cnmFastest, cnmSlowest };

class TMeshDef : public TCustomMeshDef {
  VANTREL_DEF_CLASS(TMeshDef)
 public:
  explicit TMeshDef(TCustomDef* AOwner = nullptr);
  ~TMeshDef() override;

  bool RenderByVertexGroups() const { return FRenderByVertexGroups; }
  void SetRenderByVertexGroups(bool AValue) { FRenderByVertexGroups = AValue; }
  TModelDef* Model() const { return GetModel(); }

  void SetIsStatic(bool AValue) override;
  void AddMesh(TMeshDef* AMesh) override;
  virtual void RemoveMesh(TMeshDef* AMesh);
  virtual TMeshDef* FindMeshById(std::string_view AName, bool AThrowException) const;
  virtual void ApplyToMeshData(TMeshData* AData);
  virtual void ApplyFromMeshData(const TMeshData* AData);
  virtual void ApplyToMeshDef(TMeshDef* ADef, TCopyVertexOptions AOptions) const;
  virtual void CalcTextureCoordinates();
  virtual void CalcTextureCoordinates(int AStartIdx, int AStopIdx);
  virtual void CalcTextureCoordinates(TVertexBuffer* AVertexBuffer, const TBoundingBox& ABoundingBox,
                                      int AStartIdx, int AStopIdx);
  virtual void CalcFaceNormals(bool PropagateFaceNormalsToVertices, bool ASubMeshes);
  virtual void CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon, bool ASubMeshes);
  static void CalcTangentBinormals(TVertexBuffer* AVertexBuffer, const TIndexBuffer* AIndexBuffer);
  virtual void CalcTangentBinormals(bool ASubMeshes);
  static void CalcTangentBinormals(TMeshData* AData);
  virtual TBoundingBox GetCombinedBoundingBox();
  // The triangle hierarchy of this mesh's own geometry, built in mesh space on demand
  // (sub-meshes get their own). Replacing the vertices or indices releases it.
  TBVHGeometry* BVH() const { return FBVH.get(); }
  virtual void AcquireBVH();
  virtual void UpdateBVH();
  virtual void ReleaseBVH();
  // The nearest front-side hit of a world ray with this mesh's triangles (sub-meshes are
  // not tested): the ray is taken into mesh space by the inverse of AMeshMatrix, the hit
  // point and normal are returned through AMeshMatrix and then AAbsoluteMatrix.
  virtual bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TMatrix3D& AMeshMatrix,
                                const TMatrix3D& AAbsoluteMatrix, TPoint3D& AIntersection, TPoint3D& ANormal);
  void SetVertices(const TVertexBuffer* AVertices) override;
  void SetIndices(const TIndexBuffer* AIndices) override;
  virtual void AddPolygon(const T3DPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals);
  void AddPolygon(const TPolygon& APoly) { AddPolygon(To3D(APoly), {}, {}); }
  void AddPolygon(const T3DPolygon& APoly) { AddPolygon(APoly, {}, {}); }
  void AddPolygon(const TPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals) {
    AddPolygon(To3D(APoly), ATexCoords, ANormals);
  }
  virtual void ApplyTransformationMatrixToVertices(const TMatrix3D& ATransform, bool AModifyVertices);
  virtual void MoveVerticesToPivot();
  static TPoint3D GetNormalVectorFromPoints(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C) {
    return (B - A).CrossProduct(C - A);
  }

  int64_t GetSize() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 protected:
  bool HasVertexGroups() const;
  // Calls AProc for every direct child that is a mesh definition.
  void ForEachChildMesh(const std::function<void(TMeshDef*)>& AProc) const;
  // This mesh and the meshes of its subtree, each after the meshes below it: a walk of a
  // tree of any depth without recursion.
  std::vector<TMeshDef*> MeshesBelowFirst();
  void AcquireOwnBVH();

 private:
  static T3DPolygon To3D(const TPolygon& APoly);
  bool FRenderByVertexGroups = false;
  std::unique_ptr<TBVHGeometry> FBVH;
};

class TVertexGroupDef : public TMeshDef {
  VANTREL_DEF_CLASS(TVertexGroupDef)
 public:
  explicit TVertexGroupDef(TCustomDef* AOwner = nullptr);
  TVertexBuffer* GetVertexSource() const override;
  void ApplyToMeshData(TMeshData* AData) override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
};

// ---------------------------------------------------------------------------
// Materials, textures, samplers and shaders.

enum class TMaterialDefKind : uint8_t {
  mkDefault, mkColor, mkLambert, mkPhong, mkBlinnPhong, mkNormalMap, mkBumpMap, mkLayered, mkVertexColor,
  mkCustom, mkPBR
};
enum class TVantrelShadingModel : uint8_t { smLambert, smPhong, smBlinnPhong, smPBR };
enum class TVantrelTonemapping : uint8_t {
  tmNone, tmExposure, tmNarkowicz, tmHill, tmHillBoost, tmReinhard, tmLumaBasedReinhard,
  tmWhitePreservingLumaBasedReinhard, tmRomBinDaHouse, tmFilmic, tmUncharted2
};
enum class TColorChannelDef : uint8_t {
  Diffuse, Ambient, Emissive, Specular, Normal, Opacity, Reflection, Refraction, Environment, Lightmap,
  Displacement, Metalness, Roughness, AO, HeightMap, POM, Depth, UserSpecific
};
enum class TShaderLanguage : uint8_t { GLSL, HLSL, MSL };
// The shader stages a shader definition may hold (ordinals as the rendering context's).
enum class TShaderDefKind : uint8_t { VertexShader, PixelShader, GeometryShader, TessEvalShader, TessCtrlShader };

class TSamplerDef : public TCustomDef {
  VANTREL_DEF_CLASS(TSamplerDef)
 public:
  TVantrelTextureKind TextureKind = TVantrelTextureKind::Texture2D;
  int32_t InternalFormat = 59;  // ordinal of the extended pixel format (RGBA8)
  int32_t Format = 4;           // ordinal of the extended pixel format (BGRA)
  int32_t DataType = 1;         // ordinal of the texture data type (unsigned byte)
  TAlphaColorF BorderColor{0, 0, 0, 0};
  TTextureFilter MinFilter = TTextureFilter::Linear;
  TTextureFilter MagFilter = TTextureFilter::Linear;
  TVantrelTextureWrap WrapS = TVantrelTextureWrap::ClampToEdge;
  TVantrelTextureWrap WrapT = TVantrelTextureWrap::ClampToEdge;
  TVantrelTextureWrap WrapR = TVantrelTextureWrap::ClampToEdge;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
};

// ---------------------------------------------------------------------------
// Texture assets as the definitions see them. The assets manager owns texture assets
// (files and pictures, kept in packages or standalone); its texture asset class
// implements ITextureAsset and it installs a TTextureAssetService at start-up.

// What a texture definition has done to the picture an asset shares among its users:
// whether a definition has fixed its orientation, and the flips applied to it since it
// was loaded. The asset starts it afresh whenever it loads a new picture.
struct TTextureBitmapOrientation {
  bool Fixed = false;
  TTextureFlippings Flips;
};

class ITextureAsset {
 public:
  virtual ~ITextureAsset() = default;
  // The bare file name, and the full path the asset was imported from.
  virtual std::string Filename() const = 0;
  virtual std::string OriginalFilename() const = 0;
  // A standalone asset belongs to no package: whoever holds it frees it.
  virtual bool IsStandalone() const = 0;
  virtual void SetIsStandalone(bool AValue) = 0;
  // The picture was loaded from a stream and is held in memory.
  virtual bool Cached() const = 0;
  // The picture, decoded on first request and kept by the asset; may be empty.
  virtual TBitmap* Bitmap() = 0;
  virtual TTextureBitmapOrientation& BitmapOrientation() = 0;
  // Takes ABitmap over as the asset's cached picture, named after AFilename; when it
  // raises (an empty name), the bitmap stays with the caller.
  virtual void ImportFromCachedBitmap(const std::string& AFilename, TBitmap* ABitmap) = 0;
  virtual void ImportFromFile(const std::string& AFilename) = 0;
  // With a null stream only the names are recorded; the picture loads on first request.
  virtual void ImportFromStream(const std::string& AFilename, TStream* AStream) = 0;
  virtual std::unique_ptr<TJSONObject> ToJSON() const = 0;
  virtual void FromJSON(const TJSONObject* AValue) = 0;
};

// The texture asset behind AObject; null for null. Anything else raises EInvalidCast.
ITextureAsset* TextureAssetOf(TObject* AObject);

class TTextureAssetService {
 public:
  // The group of texture assets in packages and in the sub-groups of assets.
  static constexpr int TextureGroup = 1;

  virtual ~TTextureAssetService() = default;
  // A new, empty texture asset of no group or package.
  virtual TObject* CreateTextureAsset() = 0;
  // The asset AId of group AGroup: in AOwner's sub-group when an owner is given, else
  // in the package's group; null when there is none.
  virtual TObject* GetOwnerAssetFromId(TObject* APackage, TObject* AOwner, int AGroup, const TGUID& AId) = 0;
  // Adds an empty asset AId to AOwner's sub-group AGroup (with an owner) or to the
  // package's group AGroup; null when that group does not exist or makes no assets.
  virtual TObject* AddEmptyAsset(TObject* APackage, TObject* AOwner, int AGroup, const TGUID& AId) = 0;

  // The installed service; null until the assets manager starts. Without one, texture
  // "Asset" objects are kept as read and written back unchanged.
  static TTextureAssetService* Current;
};

class TTextureDef : public TCustomDef {
  VANTREL_DEF_CLASS(TTextureDef)
 public:
  TTextureDef(TMaterialDef* AMaterial = nullptr, TColorChannelDef AChannel = TColorChannelDef::Diffuse,
              TObject* AAsset = nullptr, bool AIsAssetOwner = false);
  ~TTextureDef() override;

  TMaterialDef* Material() const { return FMaterial; }
  TColorChannelDef Channel = TColorChannelDef::Diffuse;
  TSamplerDef& Sampler() { return FSampler; }
  const TSamplerDef& Sampler() const { return FSampler; }
  bool IsAssetOwner = false;
  // The texture asset; never owned by the texture.
  TObject* AssetRef() const { return FAssetRef; }
  // Stores the asset; with a material of a model, marks it standalone when this texture
  // owns it and registers it with the model.
  void SetAssetRef(TObject* AValue);
  TTextureFlippings Flipping{TTextureFlipping::Vertical};
  // The orientation (flips from the loaded picture) of the bitmap last handed out.
  TTextureFlippings FlipState() const { return FFlipState; }
  TPointF Tiling{1, 1};
  bool IsDynamic = false;
  bool IgnoreInArray = false;
  TContextShaderKind Destination = TContextShaderKind::PixelShader;
  // The "Asset" object as read, kept while nothing resolves it (no assets manager, or
  // a texture outside a model).
  const TJSONObject* AssetJSON() const { return FAssetJSON.get(); }
  TExtensionDefList* Extensions() const { return FExtensions.get(); }

  // The asset's picture in the orientation this texture wants. With ADoClone (and
  // always for a cached standalone asset) a copy the caller owns, as the asset holds
  // it. Otherwise the asset's shared picture, turned to this texture's flips when no
  // other texture has fixed its orientation yet; when another one has fixed a
  // different orientation, a copy this texture keeps (until it is freed or its asset
  // changes). Null without an asset.
  TBitmap* GetAssetBitmapInstance(bool ADoClone);
  // The class of the copies GetAssetBitmapInstance makes (a TTextureBitmap by default;
  // the rendering context installs its own texture bitmap).
  static TClass BitmapInstanceClass;

  TExtensionDef* AddExtension(const std::string& AId);
  TExtensionDef* GetExtension(std::string_view AId) const;
  void RemoveExtension(std::string_view AId);
  void ClearExtensions();

  int64_t GetSize() const override;
  TObject* GetAssetsPackage() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  void ResolveAsset(const TJSONObject* AValue);
  void ApplyWraps(TBitmap* ABitmap) const;

  TMaterialDef* FMaterial;
  TSamplerDef FSampler;
  TObject* FAssetRef = nullptr;
  TTextureFlippings FFlipState;
  TObjectPtr<TBitmap> FOwnBitmap;
  std::unique_ptr<TJSONObject> FAssetJSON;
  std::unique_ptr<TExtensionDefList> FExtensions;
};

class TShaderDef : public TCustomDef {
  VANTREL_DEF_CLASS(TShaderDef)
 public:
  TShaderDefKind Kind = TShaderDefKind::VertexShader;
  TShaderLanguage Language = TShaderLanguage::GLSL;
  std::vector<std::string> SourceCode;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
};

class TMaterialDef : public TCustomDef {
  VANTREL_DEF_CLASS(TMaterialDef)
 public:
  explicit TMaterialDef(TModelDef* AModel = nullptr, const std::string& AId = "");

  TModelDef* Model() const { return FModel; }
  std::string TypeName;
  TMaterialDefKind Kind = TMaterialDefKind::mkDefault;
  TVantrelShadingModel ShadingModel = TVantrelShadingModel::smLambert;
  bool UseTexturing = true;
  bool UseTexture0 = true;
  bool UseLighting = true;
  bool UseVertexColor = false;
  bool UseSpecular = false;
  TAlphaColorF Diffuse{0.75f, 0.75f, 0.75f, 1};
  TAlphaColorF Ambient{0.35f, 0.35f, 0.35f, 1};
  TAlphaColorF Emissive{0, 0, 0, 1};
  TAlphaColorF Specular{0.15f, 0.15f, 0.15f, 1};
  float SpecPow = 0.5f;
  float Brightness = 1;
  TAlphaColorF ReflectionColor{1, 1, 1, 1};
  float ReflectionPower = 0;
  bool UseReflection = false;
  TAlphaColorF RefractionColor{1, 1, 1, 1};
  float RefractionPower = 0;
  bool UseRefraction = false;
  float Metallic = 1;
  float Roughness = 1;
  float AO = 1;
  bool UseClipping = false;
  TAlphaColorF Clipping{0, 0, 0, 0};
  bool UseAlphaCutoff = false;
  float AlphaCutoff = 0;
  bool ParallaxOcclusionMapping = false;
  int32_t ParallaxLevels = 0;
  float NormalIntensity = 0;
  TVantrelTonemapping Tonemapping = TVantrelTonemapping::tmNone;
  float TonemappingExposure = 0;
  bool UseOpacity = false;
  float Opacity = 1;
  bool DoubleSided = false;

  TObjectList<TTextureDef>* Textures() const { return FTextures.get(); }
  TObjectList<TShaderDef>* Shaders() const { return FShaders.get(); }
  TObjectList<TBehaviourRefDef>* BehaviourRefs() const { return FBehaviourRefs.get(); }
  TExtensionDefList* Extensions() const { return FExtensions.get(); }
  TObjectList<TMaterialDef>* Materials() const { return FMaterials.get(); }

  TTextureDef* AddTexture(TTextureDef* ATexDef);
  TTextureDef* AddTexture(TColorChannelDef AChannel, TObject* AAsset, bool AIsAssetOwner);
  TTextureDef* GetTexture(TColorChannelDef AChannel) const;
  bool TextureChannelExists(TColorChannelDef AChannel) const { return GetTexture(AChannel) != nullptr; }
  void ClearTextures();
  TShaderDef* AddShader(const std::string& AId, TShaderDefKind AKind, std::string_view ASourceCode,
                        TShaderLanguage ALanguage);
  TShaderDef* GetShader(std::string_view AId) const;
  TShaderDef* GetShader(TShaderDefKind AKind) const;
  void RemoveShader(std::string_view AId);
  void RemoveShaders(TShaderDefKind AKind);
  void ClearShaders();
  TBehaviourRefDef* AddMaterialBehaviourRef(const std::string& ADisplayName, TBehaviourDef* ABehaviour);
  TBehaviourRefDef* GetMaterialBehaviourRef(std::string_view AUniqueID) const;
  TBehaviourRefDef* GetMaterialBehaviourRef(const TBehaviourDef* ABehaviour) const;
  TBehaviourRefDef* GetMaterialBehaviourRefByDisplayName(std::string_view ADisplayName) const;
  void RemoveMaterialBehaviourRef(std::string_view AId);
  void RemoveMaterialBehaviourRef(const TBehaviourDef* ABehaviour);
  void ClearMaterialBehaviourRefs();
  TExtensionDef* AddExtension(const std::string& AId);
  TExtensionDef* GetExtension(std::string_view AId) const;
  void RemoveExtension(std::string_view AId);
  void ClearExtensions();
  virtual void AddLayeredMaterial(TMaterialDef* AMaterial);
  virtual TMaterialDef* GetLayeredMaterial(std::string_view AId) const;
  virtual TMaterialDef* GetLayeredMaterialByIndex(int AIdx) const;
  virtual void ClearLayeredMaterials();

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TModelDef* FModel;
  std::unique_ptr<TObjectList<TTextureDef>> FTextures;
  std::unique_ptr<TObjectList<TShaderDef>> FShaders;
  std::unique_ptr<TObjectList<TBehaviourRefDef>> FBehaviourRefs;
  std::unique_ptr<TExtensionDefList> FExtensions;
  std::unique_ptr<TObjectList<TMaterialDef>> FMaterials;
};

// ---------------------------------------------------------------------------
// Light and camera definitions.

class TLightDef : public TTransformDef {
  VANTREL_DEF_CLASS(TLightDef)
 public:
  // Adds itself to the light list of the model its owner belongs to.
  explicit TLightDef(TTransformDef* AOwner);
  TLightType LightType = TLightType::Point;
  TPoint3D Direction{0, 1, 0};
  TAlphaColorF Diffuse{1, 1, 1, 1};
  TAlphaColorF Ambient{0, 0, 0, 1};
  TAlphaColorF Specular{1, 1, 1, 1};
  float Intensity = 100;
  float ConstantAttenuation = 1;
  float LinearAttenuation = 0;
  float QuadraticAttenuation = 0;
  float ScatteringIntensity = 0.1f;
  float ScatteringExposure = 0.0034f;
  float ScatteringDecay = 1;
  float ScatteringDensity = 0.84f;
  float SpotCutOff = 180;
  float SpotExponent = 0;

  int64_t GetSize() const override { return TCustomDef::GetSize(); }
  std::string GetQualifiedComponentName() override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  friend class TTransformDef;
  struct TBare {};
  TLightDef(TTransformDef* AOwner, TBare) : TTransformDef(AOwner) {}
};

enum class TCameraType : uint8_t { PerspectiveCamera, OrthographicCamera };

class TCameraDef : public TTransformDef {
  VANTREL_DEF_CLASS(TCameraDef)
 public:
  explicit TCameraDef(TTransformDef* AOwner);
  TCameraType _Type = TCameraType::PerspectiveCamera;
  std::string Target;
  float FOV = 45;
  float AspectRatio = 1.777778f;
  float NearPlane = 1;
  float FarPlane = 1000;

  int64_t GetSize() const override { return TCustomDef::GetSize(); }
  std::string GetQualifiedComponentName() override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  friend class TTransformDef;
  struct TBare {};
  TCameraDef(TTransformDef* AOwner, TBare) : TTransformDef(AOwner) {}
};

// ---------------------------------------------------------------------------
// Armature and joint definitions: the skeletons of a model.

class TJointDef;
class TControllerDef;

class TArmatureDef : public TTransformDef {
  VANTREL_DEF_CLASS(TArmatureDef)
 public:
  explicit TArmatureDef(TModelDef* AModel);
  ~TArmatureDef() override;
  TJointDef* Root() const { return FRoot.get(); }
  void SetRoot(TJointDef* AValue);
  TModelDef* GetModel() const override;
  TJointDef* FindJointById(std::string_view AId) const;
  int JointsCounter() const { return FJointsCount; }
  // The skin controllers using this skeleton; owned by the model.
  const std::vector<TControllerDef*>& Controllers() const { return FControllers; }
  // Appends the controller unless it is listed already.
  void AddController(TControllerDef* ACtrl);
  TControllerDef* FindControllerByTransform(const TTransformDef* ATransform) const;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  friend class TJointDef;
  std::unique_ptr<TJointDef> FRoot;
  int FJointsCount = 0;
  std::vector<TControllerDef*> FControllers;
};

class TJointDef : public TTransformDef {
  VANTREL_DEF_CLASS(TJointDef)
 public:
  explicit TJointDef(TArmatureDef* AArmature);
  ~TJointDef() override;
  TJointDef* Parent() const { return FParent; }
  void SetParent(TJointDef* AValue) { FParent = AValue; }
  // Child joints by identifier, in the order added; nil until the first one.
  const TDictionary<std::string, TJointDef*>* Joints() const { return FJoints.get(); }
  int ArmatureIndex() const { return FArmatureIndex; }
  TArmatureDef* Armature() const { return dynamic_cast<TArmatureDef*>(FOwner); }
  // Makes AValue the owner.
  void SetArmature(TArmatureDef* AValue) { SetOwnerDef(AValue); }
  // Skeletons are also called humanoids: the same as Armature and ArmatureIndex.
  TArmatureDef* Humanoid() const { return Armature(); }
  void SetHumanoid(TArmatureDef* AValue) { SetArmature(AValue); }
  int HumanoidIndex() const { return ArmatureIndex(); }
  TModelDef* GetModel() const override;
  // Adds the joint under its identifier and takes it over; false (the caller keeps it)
  // when a child of that identifier exists.
  bool AddJoint(TJointDef* AJoint);
  TJointDef* FindJointById(std::string_view AId) const;
  int JointsCount() const;
  TMatrix3D EvaluateGlobalTransformation() const override;
  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  // Reads the joint with its "Joints" subtree (the base reading takes the transform only).
  virtual void ReadJoint(TModelDef* AModel, const TJSONObject* AValue);

 private:
  // Appends the child joints to AJoints and lets go of them.
  void TakeChildJoints(std::vector<TJointDef*>& AJoints);
  TJointDef* FParent = nullptr;
  std::unique_ptr<TDictionary<std::string, TJointDef*>> FJoints;
  int FArmatureIndex = 0;
};


// ---------------------------------------------------------------------------
// Skin controllers: a mesh bound to the joints of an armature.

class TSkinDef;
class TBitmap;

// The link between a skin and one joint, with the vertices it moves and their weights.
class TJointRefDef : public TCustomDef {
  VANTREL_DEF_CLASS(TJointRefDef)
 public:
  TJointRefDef(TJointDef* AJoint, TControllerDef* AController, bool AIsStandalone);
  int LinkIndex() const { return FLinkIndex; }
  bool IsStandalone() const { return FIsStandalone; }
  TJointDef* Joint() const { return FJoint; }
  TControllerDef* Controller() const { return FController; }
  TTransformDef* Target() const;
  std::vector<float> Weights;
  std::vector<int32_t> Indices;
  std::vector<float> LowerLimit;
  std::vector<float> UpperLimit;
  const TMatrix3D& InvBindMatrix() const { return FInvBindMatrix; }
  void SetInvBindMatrix(const TMatrix3D& AValue);
  bool IsInvBindMatrixAvailable() const { return FInvBindMatAvail; }
  bool IsSkeletonRoot(const TSkinDef* ASkin) const;
  TMatrix3D EvaluateGlobalTransformation() const;
  void ClearWeightsAndIndices(int ALength);
  void AdjustLengthOfWeightsAndIndices(int ALength);
  // The skin's bind pose at this reference's place; nil resets to the identity.
  virtual void ApplyBindPose(const TSkinDef* ASkin);

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  friend class TSkinDef;
  int FLinkIndex = -1;
  bool FIsStandalone;
  TJointDef* FJoint;
  TControllerDef* FController;
  TMatrix3D FInvBindMatrix = TMatrix3D::Identity;
  bool FInvBindMatAvail = false;
};

using TJointRefDefFactory = std::function<TJointRefDef*(TJointDef*, TControllerDef*, bool)>;

// The joints influencing one vertex, at most 16.
struct TVertexJoints {
  static constexpr int MaxJoints = 16;
  TPoint3D Position{};
  uint8_t JointsCount = 0;
  std::array<TJointDef*, MaxJoints> JointsArray{};
  std::array<float, MaxJoints> WeightsArray{};

  static TVertexJoints Create() { return {}; }
  void Free() { *this = TVertexJoints{}; }
  bool JointExists(const TJointDef* AJoint) const;
  // A joint already held is ignored (its first weight stays); the 17th joint raises.
  void Add(TJointDef* AJoint, float AWeight);
};
using PVertexJoints = TVertexJoints*;

// One record per vertex of a skinned mesh. Version() changes with every change of the
// records, so that what is derived from them (an armature's compiled skin) follows: the
// writable record of GetItemPtr counts as changed, so take it anew for each edit.
class TVertexJointsList {
 public:
  TVertexJointsList(TControllerDef* AController, int ACapacity);
  TControllerDef* Controller() const { return FController; }
  int Count() const { return int(FItems.size()); }
  TVertexJoints GetItem(int AIndex) const { return FItems[size_t(AIndex)]; }
  const TVertexJoints& Item(int AIndex) const { return FItems[size_t(AIndex)]; }
  PVertexJoints GetItemPtr(int AIndex) {
    Changed();
    return &FItems[size_t(AIndex)];
  }
  void SetItem(int AIndex, const TVertexJoints& AValue) {
    Changed();
    FItems[size_t(AIndex)] = AValue;
  }
  void Clear() {
    Changed();
    FItems.clear();
  }
  // Unique among all lists of the process, and new after every change.
  uint64_t Version() const { return FVersion; }
  void Changed() { FVersion = NextVersion(); }

 private:
  static uint64_t NextVersion();
  TControllerDef* FController;
  std::vector<TVertexJoints> FItems;
  uint64_t FVersion = NextVersion();
};

class TSkinDef : public TTransformDef {
  VANTREL_DEF_CLASS(TSkinDef)
 public:
  explicit TSkinDef(TControllerDef* AController);
  ~TSkinDef() override;
  TControllerDef* Controller() const;
  void SetController(TControllerDef* AValue);
  TTransformDef* Target() const;
  void SetTarget(TTransformDef* AValue);
  const TObjectList<TJointRefDef>& LinkedJoints() const { return FLinkedJoints; }
  const std::vector<TJointRefDef*>& Skeletons() const { return FSkeletons; }
  // Takes over a standalone reference (the skin frees it).
  void AddSkeleton(TJointRefDef* ARef);
  TMatrix3D BindShapeMatrix = TMatrix3D::Identity;
  const std::vector<TMatrix3D>& BindPoses() const { return FBindPoses; }
  std::vector<TMatrix3D>& BindPoses() { return FBindPoses; }

  TJointRefDef* LinkJoint(TJointRefDef* AJointRef);
  TJointRefDef* LinkJoint(TJointDef* AJoint, const TJointRefDefFactory& AFactory = nullptr);
  TJointRefDef* GetJointRef(std::string_view AId) const;
  TJointRefDef* GetJointRef(const TJointDef* AJoint) const;
  int GetJointIndex(std::string_view AId) const;
  int GetJointIndex(const TJointDef* AJoint) const;
  std::string LinkedJointsToString() const;
  void AdjustBindPosesArrayLength(int AIndex);
  void SetBindPosesArrayLength(int ACount);
  bool BindShapeMatrixIsIdentity() const;
  void ApplyBindPoses();
  void GetSkeletonJointTransformations(std::vector<TMatrix3D>& AJointTransfArr, const TMatrix3D& ATransform) const;
  // One record per vertex of the mesh (else the target) with its position; nil without
  // a mesh target or without vertex and index sources.
  std::unique_ptr<TVertexJointsList> GenerateVertexJoints(const TMatrix3D& ABindShapeMatrix, TMeshDef* AMeshDef) const;
  void ApplyVertexJointsRelation(TVertexJointsList* AVertices) const;
  void NormalizeJointVertexWeights(float AWeightTolerance);
  // 0 when every vertex is held with weights summing to 1; otherwise the code of the
  // last vertex checked (1 unattached, 2 bad sum, 4 no mesh or no vertex, 5 no
  // skeleton, 6 no linked joint, -1 unexpected error). Findings go to the log.
  int CheckMeshVerticesToBeAttachedCorrectly(float AWeightTolerance) const;
  // The reference's weights as red intensities at its vertices' texture coordinates,
  // on black.
  void DrawJointWeights(const TJointRefDef* AJointRef, TBitmap* ABitmap) const;
  // One JPEG per linked reference, named after it, in APath.
  void SaveJointWeightMaps(const std::string& APath, int ASize) const;
  // Not supported: raises.
  void CalculateInverseBindTransformMatrix(const TMatrix3D& ABindShapeMatrix);

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TObjectList<TJointRefDef> FLinkedJoints{true};
  std::vector<TJointRefDef*> FSkeletons;
  std::vector<TMatrix3D> FBindPoses;
};

class TControllerDef : public TCustomDef {
  VANTREL_DEF_CLASS(TControllerDef)
 public:
  explicit TControllerDef(TTransformDef* ATarget);
  ~TControllerDef() override;
  int Index() const { return FIndex; }
  TTransformDef* Target() const { return FTarget; }
  void SetTarget(TTransformDef* AValue) { FTarget = AValue; }
  TSkinDef* Skin() const { return FSkin.get(); }
  void SetSkin(TSkinDef* AValue) { FSkin.reset(AValue); }
  TJointRefDef* GetJointRef(std::string_view AId) const;
  TJointRefDef* GetJointRef(const TJointDef* AJoint) const;

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  friend class TModelDef;
  int FIndex = -1;
  TTransformDef* FTarget;
  std::unique_ptr<TSkinDef> FSkin;
};

// ---------------------------------------------------------------------------
// Load options: what a model loader loads and how.

enum TVantrelFileOpenFormat : uint8_t { fofLocal, fofDownload };
enum class TVantrelOAuthMode : uint8_t { Default, AuthCode };
enum class TAnimationCachingFlag : uint8_t { AllAttributes, Compressed, VertexPosition };
using TAnimationCachingFlags = TSet<TAnimationCachingFlag>;
// Progress report of a loader; empty when unassigned.
using TVantrelLoadingStatus = std::function<void(void* ALoader)>;

class TVantrelBitmapCache;

struct TVantrelLoadStorage {
  std::string Name;
  TStream* Stream = nullptr;  // not owned
};

struct TVantrelFileInfo {
  std::string PathOrUID;
  bool StrictFilename = false;
  std::string Ext;
  TVantrelFileOpenFormat OpenFormat = fofLocal;
  TVantrelOAuthMode OAuthMode = TVantrelOAuthMode::Default;
  std::string URL, Username, Password, ClientId, ClientSecret, AuthorizationEndpoint, AccessTokenEndpoint,
      RedirectionEndpoint;
};

struct TVantrelLoadOptions {
  TVantrelFileInfo FileInfo;
  TObject* Package = nullptr;  // not owned
  TObject* Asset = nullptr;    // not owned
  bool ImportLights = false;
  bool ImportCameras = false;
  bool ImportAnimations = false;
  std::vector<std::string> AdditionalAnimations;
  TAnimationCachingFlags Caching;
  TVantrelLoadingStatus OnStatus;
  std::string ExtractDirectory;
  // Applied by the loaders to the model they build (ApplyBitmapCache); not owned.
  TVantrelBitmapCache* BitmapCache = nullptr;
  TPoint TextureLimits;
  std::vector<TVantrelLoadStorage> Storage;

  TVantrelLoadOptions() = default;
  TVantrelLoadOptions(const std::string& APathOrUID, TObject* APackage, TObject* AAsset);
  TVantrelLoadOptions(const std::string& APathOrUID, const std::string& AExt, TObject* APackage, TObject* AAsset);
  TVantrelLoadOptions(const std::string& APathOrUID, TAnimationCachingFlags ACaching, TObject* APackage,
                      TObject* AAsset);
  TVantrelLoadOptions(const std::string& APathOrUID, TAnimationCachingFlags ACaching, TVantrelLoadingStatus AOnStatus,
                      TObject* APackage, TObject* AAsset);

  std::string GetExtension() const;
  int AddAnimation(const std::string& AFilename);
  int AddStorage(const std::string& AName, TStream* AStream);
  TStream* GetStorage(std::string_view AName) const;
};

// The bitmap cache: named pictures through which a model's texture pictures survive
// a reload of its definition (RequestBitmapCache before, ApplyBitmapCache after).
class TVantrelBitmapCacheEntry : public TCollectionItem {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  void Construct(TCollection* ACollection) override;
  ~TVantrelBitmapCacheEntry() override;

  const std::string& Filename() const { return FFilename; }
  void SetFilename(const std::string& AValue) { FFilename = AValue; }
  // True while the entry only refers to a picture somebody else owns.
  bool IsOnlyRef() const { return FIsOnlyRef; }
  void SetIsOnlyRef(bool AValue) { FIsOnlyRef = AValue; }
  TBitmap* Bitmap() const { return FBitmap; }
  // Copies AValue's picture into the entry's own bitmap; ignored while the entry only
  // refers to a picture.
  void SetBitmap(TBitmap* AValue);
  // Frees the entry's own bitmap and refers to AReference (not owned) from now on.
  void SetBitmapReference(const std::string& AFilename, TBitmap* AReference);
  // Turns a reference into a copy the entry owns, so that the picture outlives its owner.
  void KeepOwnCopy();

 protected:
  // Copies the picture into another entry (names and flags stay).
  void AssignTo(TPersistent* ADest) override;

 private:
  std::string FFilename;
  bool FIsOnlyRef = false;
  TBitmap* FBitmap = nullptr;
};

class TVantrelBitmapCache : public TOwnedCollection {
 public:
  static TClass ClassInfo();
  TClass ClassType() const override { return ClassInfo(); }

  TVantrelBitmapCacheEntry* Items(int AIndex) const {
    return static_cast<TVantrelBitmapCacheEntry*>(TCollection::Items(AIndex));
  }
  TVantrelBitmapCacheEntry* Add() { return static_cast<TVantrelBitmapCacheEntry*>(TCollection::Add()); }
  // The entry of exactly that name, else the first whose last path element matches
  // AFilename's; null when none does.
  TVantrelBitmapCacheEntry* FindBitmap(std::string_view AFilename) const;
};

// ---------------------------------------------------------------------------
// Model definition.

// Something that shows a model definition it does not own (a model component showing
// a package's definition): told while the definition is being freed, still whole, so
// that it lets go of everything built from it.
class IModelDefUser {
 public:
  virtual void ModelDefFreeing(TModelDef* ADef) = 0;

 protected:
  ~IModelDefUser() = default;
};

// Told of every model definition as it is freed, after its users and still whole: what
// shows a part of it from outside their trees (a control moved out of a model) lets go of
// it then. One for the process; null tells nobody.
using TModelDefFreeingProc = void (*)(const TModelDef* ADef);
void SetModelDefFreeingProc(TModelDefFreeingProc AProc);

class TModelDef : public TMeshDef {
  VANTREL_DEF_CLASS(TModelDef)
 public:
  explicit TModelDef(TMeshDef* AOwner = nullptr, TObject* APackage = nullptr);
  ~TModelDef() override;

  // The users told when the definition is freed; each is told once, adding one twice
  // keeps one entry.
  void AddUser(IModelDefUser* AUser);
  void RemoveUser(IModelDefUser* AUser);
  bool HasUsers() const { return !FUsers.empty(); }

  // The assets package and the model asset the model comes from; not owned.
  TObject* Package() const { return FPackage; }
  void SetPackage(TObject* AValue) { FPackage = AValue; }
  TObject* Asset() const { return FAsset; }
  void SetAsset(TObject* AValue) { FAsset = AValue; }
  bool IsStandalone = false;
  std::string Filename;
  TModelMetaDef* MetaData() const { return FMetaData.get(); }

  // Materials by identifier; the model frees them.
  const TDictionary<std::string, TMaterialDef*>& Materials() const { return FMaterials; }
  void AddMaterial(const std::string& AId, TMaterialDef* AMaterial);
  TMaterialDef* GetMaterial(std::string_view AId) const { return FindMaterialById(AId); }
  TMaterialDef* FindMaterialById(std::string_view AId) const;

  TObjectList<TBehaviourDef>& Behaviours() { return FBehaviours; }
  void AddBehaviour(TBehaviourDef* ABehaviour) { FBehaviours.Add(ABehaviour); }
  TMaterialBehaviourDef* AddNewMaterialBehaviour();
  TBehaviourDef* FindBehaviourById(std::string_view AUniqueId) const;
  int IndexOfBehaviourById(std::string_view AUniqueId) const;
  TBehaviourDef* GetBehaviour(const TBehaviourRefDef* ARef) const;
  void RemoveBehaviour(const TBehaviourRefDef* ARef);
  void RemoveBehaviourById(std::string_view AUniqueId);
  void ClearBehaviours() { FBehaviours.Clear(); }

  TObjectList<TLightDef>* Lights() const { return FLights.get(); }
  TObjectList<TCameraDef>* Cameras() const { return FCameras.get(); }
  // Each appends unless the list holds the definition already; a definition held
  // elsewhere (a node's children, another model's list) leaves that holder first, so that
  // it is owned once.
  void AddLight(TLightDef* ALight);
  void AddCamera(TCameraDef* ACamera);
  // Takes a light or camera out of its list without freeing it: a node that takes it
  // over as a child owns it from then on.
  void UnlistLightOrCamera(TTransformDef* ADef);
  TLightDef* GetLight(int AIndex) const;
  TCameraDef* GetCamera(int AIndex) const;
  TLightDef* FindLightById(std::string_view AId) const;
  TCameraDef* FindCameraById(std::string_view AId) const;

  TObjectList<TArmatureDef>* Armatures() const { return FArmatures.get(); }
  TObjectList<TArmatureDef>* Humanoids() const { return FArmatures.get(); }
  void AddArmature(TArmatureDef* AArmature);
  TArmatureDef* FindArmatureById(std::string_view AId) const;
  TArmatureDef* GetArmatureBySkeleton(const TJointDef* ASkeletonJoint) const;
  // Skeletons are also called humanoids: the same as the armature operations.
  void AddHumanoid(TArmatureDef* AArmature) { AddArmature(AArmature); }
  TArmatureDef* FindHumanoidById(std::string_view AId) const { return FindArmatureById(AId); }
  TArmatureDef* GetHumanoidBySkeleton(const TJointDef* ASkeletonJoint) const {
    return GetArmatureBySkeleton(ASkeletonJoint);
  }
  TJointDef* FindJointById(std::string_view AName) const;

  TObjectList<TControllerDef>* Controllers() const { return FControllers.get(); }
  void AddController(TControllerDef* AController);
  TControllerDef* FindControllerById(std::string_view AName, bool AThrowException) const;
  TControllerDef* FindControllerByTransform(const TTransformDef* ATransform, bool AThrowException) const;

  TObjectList<TAnimationDef>* Animations() const { return FAnimations.get(); }
  // The animation an importer is filling; not owned.
  TAnimationDef* CurrentAnimation() const { return FCurrentAnimation; }
  void SetCurrentAnimation(TAnimationDef* AValue) { FCurrentAnimation = AValue; }
  void AddAnimation(TAnimationDef* AAnimation);
  TAnimationDef* AddEmptyAnimation(const std::string& AId);
  virtual TAnimationDef* FindAnimationById(std::string_view AName) const;
  // Bakes the selected animations (all when ASelected is empty; its strings name them)
  // that were never baked; AModel is the scene component showing this model. Defined
  // with the animation baking.
  void CacheAnimations(const std::vector<TValue>& ASelected, TAnimationCachingFlags AFlags, TComponent* AModel);

  // The texture assets the model's textures use. Standalone ones die with the model
  // (ClearTextureAssets); those of a package stay with their package.
  const std::vector<TObject*>& TextureAssets() const { return FTextureAssets; }
  // The same object, else one of the same original file name, else of the same file name.
  bool TextureAssetExists(TObject* AAsset) const;
  // Lists the texture asset unless an equal one is listed (a standalone one that is
  // not listed for that reason is still freed with the model); null does nothing.
  void RegisterTextureAsset(TObject* AAsset);
  // The listed asset equal to AAsset: the same object, else the same original file
  // name, else the same bare file name (path delimiters of either kind); else null.
  TObject* TryGetTextureAsset(TObject* AAsset) const;
  void ClearTextureAssets();
  // Fills ACache with references to the pictures of the model's texture assets. The
  // model must live until the cache has been applied or emptied.
  void RequestBitmapCache(TVantrelBitmapCache* ACache) const;
  // Gives every cached picture to a new standalone texture asset of this model: an
  // entry's own bitmap moves over (the entry then refers to it), a referred one is copied.
  void ApplyBitmapCache(TVantrelBitmapCache* ACache);

  virtual void CalcFaceNormals(bool PropagateFaceNormalsToVertices);
  virtual void CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon);
  virtual void CalcTangentBinormals();
  virtual TCustomDef* FindDefById(std::string_view AId) const;

  // Reads a whole model; references are resolved once every section is read.
  virtual void FromJSON(const TJSONObject* AValue);
  using TMeshDef::FromJSON;
  // Records a definition whose references are resolved after the whole model is read.
  void AddLateResolve(TCustomDef* ADef, const TJSONObject* AValue);

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;

 protected:
  // Tells every user that the definition goes; a derived definition calls it first
  // thing in its destructor, while all of it is still there.
  void TellUsersOfFree();

 private:
  // Fails, naming the node, when an owner read by identifier makes a node its own
  // (indirect) owner; the loop is cut first, so the half-read model frees safely.
  void RefuseOwnerLoops();

 private:
  std::vector<IModelDefUser*> FUsers;
  TObject* FPackage = nullptr;
  TObject* FAsset = nullptr;
  std::vector<TObject*> FTextureAssets;
  // Standalone assets not listed because an equal one is: freed with the listed ones.
  std::vector<TObject*> FUnlistedStandaloneAssets;
  std::unique_ptr<TModelMetaDef> FMetaData;
  TDictionary<std::string, TMaterialDef*> FMaterials;
  // Materials read without identifier: owned here, reachable through no lookup.
  TObjectList<TMaterialDef> FUnregisteredMaterials;
  TObjectList<TBehaviourDef> FBehaviours;
  std::unique_ptr<TObjectList<TLightDef>> FLights;
  std::unique_ptr<TObjectList<TCameraDef>> FCameras;
  std::unique_ptr<TObjectList<TArmatureDef>> FArmatures;
  std::unique_ptr<TObjectList<TControllerDef>> FControllers;
  std::unique_ptr<TObjectList<TAnimationDef>> FAnimations;
  TAnimationDef* FCurrentAnimation = nullptr;
  std::vector<std::pair<TCustomDef*, const TJSONObject*>>* FLateResolveList = nullptr;
  // What the lights and cameras this model lists see of it: expires with the model.
  std::shared_ptr<TModelDef*> FListToken = std::make_shared<TModelDef*>(this);
  template <class T>
  void ListOnce(std::unique_ptr<TObjectList<T>>& AList, T* ADef);
};

// ---------------------------------------------------------------------------
// Interpolator definitions: one key-frame track of an animation stage.

using TAnimationKeyInterpolationDynArray = std::vector<TInterpolationType>;

template <class T>
struct TInterpolatorKeyDef {
  float Key = 0;
  TInterpolationType Interpolation = TInterpolationType::Linear;
  T Value{};
  int64_t GetSize() const { return int64_t(sizeof(TInterpolatorKeyDef)); }
};

template <class T>
class TInterpolatorDef : public TCustomDef {
 public:
  using TKey = TInterpolatorKeyDef<T>;
  // The owning stage; not owned.
  explicit TInterpolatorDef(TAnimationStageDef* AStage = nullptr) : FStage(AStage) {}

  TAnimationStageDef* Stage() const { return FStage; }
  float Duration = 1;
  bool Loop = true;
  std::string Path;
  const std::vector<std::unique_ptr<TKey>>& Keys() const { return FKeys; }

  TKey* AddKey(float AKey, const T& AValue, TInterpolationType AInterpolation);
  TKey* AddEmptyKey();
  void AddKeys(const std::vector<float>& AKeyTimes, const std::vector<T>& AKeyValues,
               const TAnimationKeyInterpolationDynArray& AIntVals);
  void NormalizeKeyTimeValues();
  bool FindKeys(float ADelta, const TKey*& AKeyStart, const TKey*& AKeyStop) const;
  // The value at ADelta between the two keys around it (weighted by the fraction of the
  // way between their times); false, with the outputs unchanged, outside the keys.
  virtual bool ComputeInterpolatedKey(float ADelta, float& AKey, TInterpolationType& AInterpolation,
                                      T& AValue) const;

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 protected:
  virtual std::string ValueToText(const T& AValue) const = 0;
  virtual T TextToValue(const std::string& AText) const = 0;
  virtual T Interpolate(const T& AStart, const T& AStop, float AWeight) const = 0;

 private:
  TAnimationStageDef* FStage;
  std::vector<std::unique_ptr<TKey>> FKeys;
};

class TPoint3DInterpolatorDef : public TInterpolatorDef<TPoint3D> {
  VANTREL_DEF_CLASS(TPoint3DInterpolatorDef)
 public:
  using TInterpolatorDef::TInterpolatorDef;
 protected:
  std::string ValueToText(const TPoint3D& AValue) const override;
  TPoint3D TextToValue(const std::string& AText) const override;
  TPoint3D Interpolate(const TPoint3D& AStart, const TPoint3D& AStop, float AWeight) const override;
};

class TVector3DInterpolatorDef : public TInterpolatorDef<TVector3D> {
  VANTREL_DEF_CLASS(TVector3DInterpolatorDef)
 public:
  using TInterpolatorDef::TInterpolatorDef;
 protected:
  std::string ValueToText(const TVector3D& AValue) const override;
  TVector3D TextToValue(const std::string& AText) const override;
  TVector3D Interpolate(const TVector3D& AStart, const TVector3D& AStop, float AWeight) const override;
};

class TQuaternion3DInterpolatorDef : public TInterpolatorDef<TQuaternion3D> {
  VANTREL_DEF_CLASS(TQuaternion3DInterpolatorDef)
 public:
  using TInterpolatorDef::TInterpolatorDef;
 protected:
  std::string ValueToText(const TQuaternion3D& AValue) const override;
  TQuaternion3D TextToValue(const std::string& AText) const override;
  TQuaternion3D Interpolate(const TQuaternion3D& AStart, const TQuaternion3D& AStop, float AWeight) const override;
};

class TTransformationInterpolatorDef : public TInterpolatorDef<TMatrix3D> {
  VANTREL_DEF_CLASS(TTransformationInterpolatorDef)
 public:
  using TInterpolatorDef::TInterpolatorDef;
 protected:
  std::string ValueToText(const TMatrix3D& AValue) const override;
  TMatrix3D TextToValue(const std::string& AText) const override;
  TMatrix3D Interpolate(const TMatrix3D& AStart, const TMatrix3D& AStop, float AWeight) const override;
};

class TMeshInterpolatorDef : public TInterpolatorDef<std::vector<TPoint3D>> {
  VANTREL_DEF_CLASS(TMeshInterpolatorDef)
 public:
  using TInterpolatorDef::TInterpolatorDef;
 protected:
  std::string ValueToText(const std::vector<TPoint3D>& AValue) const override;
  std::vector<TPoint3D> TextToValue(const std::string& AText) const override;
  std::vector<TPoint3D> Interpolate(const std::vector<TPoint3D>& AStart, const std::vector<TPoint3D>& AStop,
                                    float AWeight) const override;
};

extern template class TInterpolatorDef<TPoint3D>;
extern template class TInterpolatorDef<TVector3D>;
extern template class TInterpolatorDef<TQuaternion3D>;
extern template class TInterpolatorDef<TMatrix3D>;
extern template class TInterpolatorDef<std::vector<TPoint3D>>;

// ---------------------------------------------------------------------------
// Animations: named sets of stages, each stage animating one joint or transform of the
// model through its interpolators.

// How a stage's merged matrix keys are combined with the target's base transform.
enum class TKeyUnifyFlag : uint8_t {
  AbsoluteKeyTransform,     // the base transform is the identity
  EqualBaseTransformCheck,  // a first key equal to the base transform drops the base
  InverseTransform,         // each merged key is inverted first
  InverseBaseTransform,     // base × key instead of key × base
  EvaluateGlobalTransform   // the base is the target's global transformation
};
using TKeyUnifyFlags = TSet<TKeyUnifyFlag>;

// The rotation order of Euler-angle tracks; the first one present counts.
enum class TUnifyInterpolatorOption : uint8_t { EulerXYZ, EulerYXZ, EulerZXY, EulerZYX, EulerYZX, EulerXZY };
using TUnifyInterpolatorOptions = TSet<TUnifyInterpolatorOption>;

// May adjust every merged key (time, matrix, interpolation) before it is stored.
using TUnifyInterpolatorTransformationProc =
    std::function<void(TAnimationStageDef* AStage, float& ATime, TMatrix3D& AMatrix,
                       TInterpolationType& AInterpolation)>;

enum class TAnimationBufferingState : uint8_t { None, Started, Caching, Cached, Ready };

class TAnimationStageDef : public TCustomDef {
  VANTREL_DEF_CLASS(TAnimationStageDef)
 public:
  explicit TAnimationStageDef(TAnimationDef* AAnimation = nullptr);
  ~TAnimationStageDef() override;

  TAnimationDef* Animation() const { return FAnimation; }
  // The animated joint or transform of the model; not owned.
  TCustomDef* Reference() const { return FReference; }
  virtual void SetReference(TCustomDef* AValue) { FReference = AValue; }
  // The stage's tracks (interpolator definitions), owned.
  TObjectList<TCustomDef>* Interpolators() const { return FInterpolators.get(); }
  TKeyUnifyFlags KeyUnifyFlags() const { return FKeyUnifyFlags; }
  void SetKeyUnifyFlags(TKeyUnifyFlags AValue) { FKeyUnifyFlags = AValue; }

  // Takes the interpolator over.
  virtual void AddInterpolator(TCustomDef* AInter);
  virtual TCustomDef* FindInterpolatorById(std::string_view AName) const;
  // The longest interpolator, at least 0.
  float GetDurationInSeconds() const;

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TAnimationDef* FAnimation;
  TCustomDef* FReference = nullptr;
  std::unique_ptr<TObjectList<TCustomDef>> FInterpolators;
  TKeyUnifyFlags FKeyUnifyFlags;
};

// Baking (defined with the animation caching): the frames of one mesh, the caching run
// and a frame's GPU buffer object.
class TAnimationBuffer;
class TAnimationBuffers;
class TAnimationCaching;
class TCustomMeshBufferObject;

class TAnimationDef : public TCustomDef {
  VANTREL_DEF_CLASS(TAnimationDef)
 public:
  explicit TAnimationDef(TModelDef* AModel = nullptr);
  ~TAnimationDef() override;

  TModelDef* Model() const { return FModel; }
  TObjectList<TAnimationStageDef>* Stages() const { return FStages.get(); }
  TAnimationCachingFlags CachingFlags() const { return FCachingFlags; }
  TAnimationBufferingState BufferingState() const { return FBufferingState; }
  bool IsCached() const { return FBufferingState != TAnimationBufferingState::None; }
  bool IsCacheable() const { return !FCachingFlags.IsEmpty(); }
  int32_t FrameRate() const { return FFrameRate; }
  // A new rate recomputes duration and frame count.
  void SetFrameRate(int32_t AValue);
  // Both 0 until PrepareAnimationData runs.
  int32_t FrameCount() const { return FFrameCount; }
  double Duration() const { return FDuration; }

  // Takes the stage over; an identifier already used raises.
  void AddStage(TAnimationStageDef* AStage);
  TAnimationStageDef* FindStageById(std::string_view AId) const;
  double GetDurationInSeconds() const;
  int64_t GetDurationInMilliseconds() const;
  // Frames at the frame rate, rounded up.
  int32_t ComputeFrameCount(double ADurationInSeconds) const;
  int32_t ComputeFrameCount(int64_t ADurationInMS) const;
  int32_t ComputeFrameCount() const;
  // Duration and frame count from the stages. When the frame count changes, frames baked
  // before no longer fit: the state returns to None so that the animation is baked again
  // instead of serving empty frames.
  void PrepareAnimationData();

  // Replaces the position, scale and rotation tracks of every stage by one matrix track.
  virtual void UnifyInterpolators(TUnifyInterpolatorOptions AOptions,
                                  const TUnifyInterpolatorTransformationProc& ACallback);

  // Baking protocol, defined with the animation caching. These hold the definition's
  // monitor (TMonitor on this object).
  void Cache(TAnimationCaching* ACache);
  void InitializeCaching(TMeshDef* AMesh);
  TAnimationBuffer* StartCaching(TMeshDef* AMesh);
  void CacheFrame(TAnimationBuffer* ABuffer, TVertexBuffer* AVertices, TIndexBuffer* AIndices,
                  TAnimationCachingFlags AFlags);
  void StopCaching(TAnimationBuffer* ABuffer);
  void FinalizeCaching();
  // The baked frame AFrame of AMesh once the bake is finished; an index outside the
  // frames gives the first frame.
  TCustomMeshBufferObject* GetNextCacheFrame(TMeshDef* AMesh, int32_t AFrame);
  // The frame buffers by mesh definition; null before the first bake.
  TAnimationBuffers* Buffers() const { return FBuffers.get(); }

  int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject* AValue) override;

 private:
  TModelDef* FModel;
  std::unique_ptr<TObjectList<TAnimationStageDef>> FStages;
  TAnimationCachingFlags FCachingFlags;
  TAnimationBufferingState FBufferingState = TAnimationBufferingState::None;
  int32_t FFrameRate = 60;
  int32_t FFrameCount = 0;
  double FDuration = 0;
  // Baking.
  void ResizeFrameBuffers();
  std::unique_ptr<TAnimationBuffers> FBuffers;
};

// ---------------------------------------------------------------------------
// Vertex cache: builds merged vertices and triangles from indexed attribute sources.

struct TVertexIDTextures {
  int8_t Count = 0;
  std::array<int32_t, 32> Indices{};
};
struct TVertexIDColors {
  int8_t Count = 0;
  std::array<int32_t, 4> Indices{};
};
struct TVertexID {
  int32_t Position = -1;
  int32_t Normal = -1;
  TVertexIDTextures Textures;
  int32_t Binormal = -1;
  int32_t Tangent = -1;
  TVertexIDColors Colors;
  int32_t SmoothGroup = 0;
  uint64_t GetHash() const;
};
using TTriangleID = std::array<TVertexID, 3>;
using TPolygonID = std::vector<TVertexID>;

enum TCacheIndexKind : uint8_t { ikTriangleIndex, ikPointIndex };

class TVertexCache {
 public:
  explicit TVertexCache(uint32_t ADefaultCapacity = 65535);
  virtual ~TVertexCache();

  bool Destroyed() const { return FDestroyed; }
  std::vector<TPoint3D> PositionSource, NormalSource, BinormalSource, TangentSource;
  TVertexIndexMap& IndexMap() { return FIndexMap; }
  std::vector<TVertexData> Vertices;
  std::vector<TTriangleIndex> Indices;
  std::vector<uint32_t> PointIndices;
  TCacheIndexKind IndexKind = ikTriangleIndex;
  bool UseBuffersAsArray = false;
  bool NormalsAvailable = false;
  bool TangentsAvailable = false;
  bool BinormalsAvailable = false;
  bool TexCoordsAvailable = false;
  bool TexCoordsST = false;

  virtual void ClearBuffers();
  virtual void ClearAll();
  virtual void ClearMaps();
  virtual void ClearVirtualData();
  virtual void DoOnCreateSubMesh(TMeshDef* AMesh, TMeshDef* ASubMesh);
  virtual TMaterialDef* DoOnCreateDefaultMaterial(TMeshDef* AMesh);
  virtual TMaterialRefDef* DoOnCreateMaterialRef(TMeshDef* AMesh, TMaterialDef* AMaterial);

  void SetPositionSource(const std::vector<float>& ASource) { SetPoints(PositionSource, ASource); }
  void SetNormalSource(const std::vector<float>& ASource) { SetPoints(NormalSource, ASource); }
  void SetNormalSource(const std::vector<float>& ASource, const TMatrix3D& ATransform);
  void SetBiNormalSource(const std::vector<float>& ASource) { SetPoints(BinormalSource, ASource); }
  void SetTangentSource(const std::vector<float>& ASource) { SetPoints(TangentSource, ASource); }
  void SetTextureSource(int AIndex, const std::vector<float>& ASource, bool AConvertToUV, int AStride);
  void SetColorSource(int AIndex, const std::vector<float>& ASource);
  int AddPositionSource(const TPoint3D& ASource) { return AddPoint(PositionSource, ASource); }
  int AddNormalSource(const TPoint3D& ASource) { return AddPoint(NormalSource, ASource); }
  int AddBinormalSource(const TPoint3D& ASource) { return AddPoint(BinormalSource, ASource); }
  int AddTangentSource(const TPoint3D& ASource) { return AddPoint(TangentSource, ASource); }
  int AddTextureSource(int AIndex, const TPointF& ASource, bool AConvertToUV);
  int AddColorSource(int AIndex, const TAlphaColorF& ASource);
  std::vector<TPointF>* GetTextureSourceArray(int AIndex);
  std::vector<TAlphaColorF>* GetColorSourceArray(int AIndex);

  int AddTriangle(int AIndexOffset, const TTriangleID& ATriangle, std::vector<TVertexData>& AVertices,
                  std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder);
  int AddPolygon(int AIndexOffset, const TPolygonID& APolygon, std::vector<TVertexData>& AVertices,
                 std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder);
  int AddPoints(int AIndexOffset, std::vector<TVertexData>& AVertices, std::vector<uint32_t>& AIndices);
  // Room for ACorners more corners: the merging of equal vertices and the index map grow
  // no more while they come (a reader that knows its face count calls this first).
  void Reserve(size_t ACorners);

 private:
  // A slot of the table of built vertices: the upper half of their data's hash, and the
  // vertex's place in the vertex list plus one (0: the slot is free).
  struct TVertexSlot {
    uint32_t Tag = 0;
    uint32_t Vertex = 0;
  };

  static void SetPoints(std::vector<TPoint3D>& ATarget, const std::vector<float>& ASource);
  static int AddPoint(std::vector<TPoint3D>& ATarget, const TPoint3D& APoint);
  TVertexData Resolve(const TVertexID& AId) const;
  // The vertex equal to AVertex (ATag: its hash's tag), else AVertex added. The table
  // must have room for one more.
  uint32_t FindOrAdd(TVertexData&& AVertex, uint32_t ATag, std::vector<TVertexData>& AVertices);
  void GrowVertexSlots(size_t AVertices);
  void AddCorners(const TVertexID* const (&ACorners)[3], std::vector<TVertexData>& AVertices,
                  std::vector<TTriangleIndex>& AIndices);

  bool FDestroyed = false;
  std::array<std::vector<TPointF>, 32> FTextureSource;
  std::array<std::vector<TAlphaColorF>, 4> FColorSource;
  TVertexIndexMap FIndexMap;
  // Open addressing over a power-of-two table, at most half full, placed by the tag's
  // upper bits: one flat array, however many vertices a mesh has.
  std::vector<TVertexSlot> FVertexSlots;
  size_t FVertexSlotsUsed = 0;
  unsigned FVertexSlotShift = 32;
};

// Number lists of imported documents: the decimal separator follows the last "." or ","
// met in the text; "nan" and "-nan" read as NaN, other bad tokens as 0.
std::vector<float> ParseFloatArray(std::string_view AText, int ACapacityHint = 32);
std::vector<int32_t> ParseIntegerArray(std::string_view AText, int ACapacityHint = 32);
// A file a document names, looked for as written, below ABasePath, and by its bare name
// in both places ("\" read as "/"); only regular files count. AFileName becomes the
// path found (or the name with "/" when none is).
bool FindExistingFile(const std::string& ABasePath, std::string& AFileName);


}  // namespace vantrel
