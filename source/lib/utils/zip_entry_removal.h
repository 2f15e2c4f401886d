// Deleting one entry from a ZIP archive in place: the asset packages remove assets
// this way without rewriting the whole archive.
#pragma once

#include <string>

#include "lib/utils/zip.h"

namespace vantrel {

// Removes the entry named Name (the archive's own name lookup) from an archive open in
// zmReadWrite and moves the entries behind it down; nothing happens when no entry
// matches. Closing the archive afterwards writes the shortened directory.
void RemoveZipEntry(TVantrelZipFile& Archive, const std::string& Name);

}  // namespace vantrel
