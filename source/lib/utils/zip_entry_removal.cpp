#include "lib/utils/zip_entry_removal.h"

namespace vantrel {

void RemoveZipEntry(TVantrelZipFile& Archive, const std::string& Name) {
  if (Archive.FMode != zmReadWrite) throw EZipException("Datei muss zum Schreiben geöffnet sein");
  const int index = Archive.IndexOf(Name);
  if (index < 0) return;
  auto& files = Archive.FFiles;
  const int64_t start = files[size_t(index)].LocalHeaderOffset;
  // The next local header in the stream, or the end of the entry data.
  int64_t next = Archive.FEndFileData & 0xFFFFFFFF;
  for (const TZipHeader& h : files)
    if (start < int64_t(h.LocalHeaderOffset) && int64_t(h.LocalHeaderOffset) <= next) next = h.LocalHeaderOffset;
  files.erase(files.begin() + index);
  for (TZipHeader& h : files)
    if (int64_t(h.LocalHeaderOffset) > start) h.LocalHeaderOffset = uint32_t(h.LocalHeaderOffset - (next - start));

  TStream& s = *Archive.FStream;
  const int64_t rest = Archive.FEndFileData - next;
  TBytes tail(size_t(rest > 0 ? rest : 0));
  s.Seek(next, soBeginning);
  if (rest > 0) s.ReadBuffer(tail.data(), rest);
  s.SetSize(start);
  s.Seek(start, soBeginning);
  if (rest > 0) s.WriteBuffer(tail.data(), rest);
  Archive.FEndFileData = s.Position();
}

}  // namespace vantrel
