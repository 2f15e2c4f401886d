/*
 * Keeps the creator that the rendering context installs, and makes buffer sets through it; it
 * raises an abstract error until a creator is installed.
 */
#include "lib/defs/def_types_mesh_buffer.h"

#include "platform/rtl/sysutils.h"

namespace vantrel {

TMeshBufferObjectClass MeshBufferObjectClass = nullptr;

TCustomMeshBufferObject* CreateMeshBufferObject(TCustomMeshBufferObject* AStaticBuffer) {
  if (!MeshBufferObjectClass) throw EAbstractError(SAbstractError);
  return MeshBufferObjectClass(AStaticBuffer);
}

}  // namespace vantrel
