#include "lib/utils/zip_entry_removal.h"

#include <algorithm>

namespace vantrel {

void RemoveZipEntry(TVantrelZipFile& Archive, const std::string& Name) {
  if (Archive.FMode != zmReadWrite) throw EZipException("Datei muss zum Schreiben geöffnet sein");
  const int index = Archive.IndexOf(Name);
  if (index < 0) return;
  auto& files = Archive.FFiles;
  // Stream positions: offsets count from the archive's start, which data before the
  // archive push back.
  const int64_t base = Archive.FStartFileData;
  const int64_t start = base + files[size_t(index)].LocalHeaderOffset;
  files.erase(files.begin() + index);
  Archive.EntriesChanged();
  // A record whose entry lies past the archive's data (a broken directory) has no bytes to
  // take out: only the record goes. Cutting there would grow the stream to that offset.
  if (start >= Archive.FEndFileData) return;
  // The next local header in the stream, or the end of the entry data.
  int64_t next = Archive.FEndFileData;
  for (const TZipHeader& h : files)
    if (start < base + int64_t(h.LocalHeaderOffset) && base + int64_t(h.LocalHeaderOffset) <= next)
      next = base + h.LocalHeaderOffset;
  // A broken or hostile directory may give another record these bytes too (the same local
  // header, or one inside its data): then only the record goes, and the other record
  // still reads what it read before.
  const auto bytesStillRead = [&] {
    // The record's local header, name, extra field and data, as far as its compressed
    // size says (within the archive's data: a broken record may claim more).
    for (const TZipHeader& h : files) {
      const int64_t at = base + int64_t(h.LocalHeaderOffset);
      if (at >= next || at >= Archive.FEndFileData) continue;
      if (at >= start) return true;
      uint8_t lengths[4];  // the local header's own name and extra lengths place the data
      Archive.FStream->Seek(at + 26, soBeginning);
      if (Archive.FStream->Read(lengths, 4) != 4) continue;
      const int64_t end = at + 30 + (lengths[0] | (lengths[1] << 8)) + (lengths[2] | (lengths[3] << 8)) +
                          int64_t(h.CompressedSize);
      if (std::min(end, Archive.FEndFileData) > start) return true;
    }
    return false;
  };
  if (bytesStillRead()) return;
  for (TZipHeader& h : files)
    if (base + int64_t(h.LocalHeaderOffset) > start) h.LocalHeaderOffset = uint32_t(h.LocalHeaderOffset - (next - start));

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
