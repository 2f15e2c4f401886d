/*
 * Removes a named entry through the archive's own slot lookup, refusing archives not opened in
 * zmReadWrite.
 */
#include "lib/utils/zip_entry_removal.h"

namespace vantrel {

void RemoveZipEntry(TVantrelZipFile& Archive, const std::string& Name) {
  if (Archive.FMode != zmReadWrite) throw EZipException("Datei muss zum Schreiben geöffnet sein");
  const int slot = Archive.FindSlot(Name);
  // A negative slot means no live entry matches, so the archive stays unchanged.
  if (slot >= 0) Archive.RemoveEntry(slot);
}

}  // namespace vantrel
