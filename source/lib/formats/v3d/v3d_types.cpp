// The V3D header record.
#include "lib/formats/v3d/v3d_types.h"

#include <cstring>

#include "platform/rtl/time.h"

namespace vantrel {

TVantrelV3DHeader TVantrelV3DHeader::Create(bool AZipped, TVantrelV3DFormat AFormat) {
  TVantrelV3DHeader LHeader;
  // Copies the ten characters of the magic, without its terminating zero, which the array has no
  // room for.
  std::memcpy(LHeader.Exporter.data(), V3DMagic, LHeader.Exporter.size());
  LHeader.Version = V3DVersion;
  // The local time of creation, stored as a day count.
  LHeader.Timestamp = Now();
  LHeader.Format = uint32_t(AFormat);
  LHeader.SetOptions(AZipped ? TVantrelV3DOptions{TVantrelV3DOption::Zipped} : TVantrelV3DOptions{});
  return LHeader;
}

}  // namespace vantrel
