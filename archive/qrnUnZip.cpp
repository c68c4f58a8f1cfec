#include "archive/qrnUnZip.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "archive/qrnCentral.h"
#include "archive/qrnCrypt.h"
#include "archive/qrnEndian.h"
#include "archive/qrnFilters.h"
#include "archive/qrnGzInflate.h"
#include "archive/qrnOldMethods.h"
#include "archive/qrnOwnArchive.h"
#include "archive/qrnRecordMap.h"
#include "archive/qrnZipRecords.h"
#include "platform/files.h"
#include "platform/hooks.h"

namespace {

constexpr int32_t kChunk = 32768;
constexpr int64_t kLocalSize = TLocalHeader::kSize;
constexpr int64_t kCentralSize = TCentralHeader::kSize;
constexpr uint32_t kFolderAttr = 0x10;
constexpr int32_t kCrc32 = 32;
constexpr const char* kSameName = "another member found without a directory has the same name";
constexpr const char* kPastFailedMember =
    "found without a directory after a member whose data does not fill its sizes: the walk may have left the archive";

// The number NN of a split volume named "name.zNN" (".z01" gives 1); 0 for any other name.
int32_t splitVolumeNumber(const std::string& Name) {
  const size_t dot = LastDotPos(Name);
  if (dot + 3 > Name.size() || (Name[dot + 1] != 'z' && Name[dot + 1] != 'Z')) return 0;
  int32_t n = 0;
  for (size_t i = dot + 2; i < Name.size(); ++i) {
    if (Name[i] < '0' || Name[i] > '9') return 0;
    n = std::min(n * 10 + (Name[i] - '0'), 0xFFFF);
  }
  return n;
}

// A volume of a split set as the reader reads it. The temporary input stream that NextVolume
// opens counts each read off BytesLeft, but the reader counts its archive progress in unpacked
// bytes as it writes them: the packed bytes read must not be counted a second time.
class TVolumeStream : public TStream32 {
 public:
  TVolumeStream(TZipCommon& Owner, std::unique_ptr<TStream32> Volume) : FOwner(Owner), FVolume(std::move(Volume)) {}

  using TStream32::Seek;
  int32_t Read(void* Buffer, int32_t Count) override {
    const int64_t left = FOwner.BytesLeft;
    const int32_t n = FVolume->Read(Buffer, Count);
    FOwner.BytesLeft = left;
    return n;
  }
  int32_t Write(const void* /*Buffer*/, int32_t /*Count*/) override { return 0; }
  int32_t Seek(int32_t Offset, uint16_t Origin) override { return FVolume->Seek(Offset, Origin); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FVolume->Seek(Offset, Origin); }
  int64_t Size() override { return FVolume->Size(); }

 private:
  TZipCommon& FOwner;
  std::unique_ptr<TStream32> FVolume;
};

// A folder entry: named with a final '/', or marked a folder and holding nothing.
bool isFolderRecord(const TUnZipRecord& Record) {
  return (!Record.Name.empty() && Record.Name.back() == '/') ||
         ((Record.Attributes & kFolderAttr) != 0 && Record.UnpackedSize == 0);
}

// The last volume of a split set carries the set's own name: ".zip" where the others have
// ".zNN".
std::string lastVolumeName(const std::string& Volume) {
  return ReplaceExtension(Volume, Volume[LastDotPos(Volume) + 1] == 'Z' ? ".ZIP" : ".zip");
}

}  // namespace

TUnZip::TUnZip() = default;
TUnZip::~TUnZip() = default;

// --- the driver ----------------------------------------------------------------------------

void TUnZip::ExtractArchive(std::unique_ptr<TStream32>& Archive, TStream32*& /*Output*/) {
  const std::string opened = ArchiveFile();
  bool redetect = false;
  FVolumeMissing = false;
  FPasswordForm = -1;
  try {
    // A numbered volume of a split set stands for the whole set, which is read from its last
    // volume: only that one holds the directory. A first volume whose set has no last volume
    // is still walked by its local headers.
    const int32_t openedVolume = splitVolumeNumber(opened);
    if (openedVolume > 0 && !IsSpanned() && !(Directory().DirectoryFlags & hfEnd)) {
      redetect = OpenLastVolumeOfSet(Archive, openedVolume);
      if (!redetect && !(FArcType == atZipMV && Directory().DirectoryFlags == hfLocal)) return;
    }
    if (!IsZipFamily(FArcType)) {
      ReportError(ArchiveFile(), "", "0", E_UNSUPPORTED_TYPE);
      return;
    }
    if (IsSpanned()) {
      DiskSpann.InitSpan(
          this, &Canceled, OnDiskInDrvErr, OnDiskWriteProtectErr,
          [this](const std::string& f, const std::string& e, const std::string& v, int32_t c) {
            ReportError(f, e, v, c);
          },
          [this](TExceptionClass k, const std::string& f, const std::string& e, const std::string& v, int32_t c) {
            RaiseError(k, f, e, v, c);
          });
      if (!DiskSpann.OpenNextVolume(Archive)) return;
    }
    if (!Archive) return;
    FList.InitList();
    FByLocal = Directory().DirectoryFlags == hfLocal;
    // The volume open now: the one opened of a set found by its local headers, else the last.
    VolumeNumber = FByLocal ? std::max(splitVolumeNumber(ArchiveFile()), 1) : LastVolume() + 1;
    // A damaged end is reported whatever can still be read. An end record that is not the
    // archive's own (that of an archive stored in it, say) is no end record: the entries are
    // left to their local headers, and where none stand, nothing is listed.
    if (!Directory().Damage.empty()) ReportError(ArchiveFile(), Directory().Damage, "0", E_BAD_FILE_HEADER);
    // A zip of which neither an end record nor a member to walk was found holds nothing that
    // can be listed: that is damage, never an empty archive read whole.
    else if (!FByLocal && !IsSplit() && !(Directory().DirectoryFlags & hfEnd))
      ReportError(ArchiveFile(), kDirectoryMissing, "0", E_BAD_FILE_HEADER);
    if (FByLocal) {
      if (ScanLocalHeaders(*Archive) > 0) ExtractByLocalHeaders(Archive);
    } else if ((Directory().Damage.empty() || (Directory().DirectoryFlags & hfEnd)) && ListDirectory(Archive) > 0) {
      ExtractByDirectory(Archive);
    }
  } catch (...) {
    // The driver ends quietly; the run frame returns what was counted.
  }
  FList.DoneList();
  // The caller keeps the archive it gave, with what detection found in it.
  if (redetect) {
    try {
      SetArchiveFile(opened);
    } catch (...) {
    }
  }
}

bool TUnZip::OpenLastVolumeOfSet(std::unique_ptr<TStream32>& Archive, int32_t Opened) {
  const std::string volume = ArchiveFile();
  const std::string last = lastVolumeName(volume);
  if (!platform::FileExists(last)) {
    // Entries whose headers lie on later volumes cannot be found without it.
    ReportError(last, "", "0", E_FILE_NOT_FOUND);
    return false;
  }
  SetArchiveFile(last);
  const TZipDirectory& found = Directory();
  if (FArcType == atZipMV && (found.DirectoryFlags & hfEnd) && found.EndRecordDisk >= static_cast<uint32_t>(Opened)) {
    auto file = std::make_unique<TFileStream32>(last, platform::kModeReadDenyWrite);
    if (file->Handle() >= 0) {
      VolumeSize = file->Size();
      Archive = std::move(file);
      return true;
    }
  }
  ReportError(last, "", "0", E_UNSUPPORTED_TYPE);
  SetArchiveFile(volume);
  return false;
}

void TUnZip::SetEntryName(const std::string& Stored, uint16_t Flags, int32_t Host, std::span<const uint8_t> Extra) {
  // A name ends at its first NUL: the file system would cut it there anyway, and the cleaned
  // path must be the one that is opened.
  EntryName = DecodeEntryName(Stored, Flags, Host, Extra);
  EntryName.resize(std::min(EntryName.size(), EntryName.find('\0')));
}

int32_t TUnZip::ListDirectory(std::unique_ptr<TStream32>& Archive) {
  FHeadersListed = 0;
  FDirectoryCut = false;
  int32_t listed = 0;
  if (!IsSplit() || DirectoryVolume() >= LastVolume()) {
    listed = ListCentralDirectory(*Archive);
    ReportShortDirectory(*Archive, Directory().DirectoryEnd);
    // Members of another archive before the entries: the update refuses such a file, and the
    // restore gives back none of what its directory lists.
    const TOwnAnswer own = !IsSplit() && listed > 0
                               ? AskListedEntries(*Archive, Records(*Archive), std::min(FFirstEntry, ArcOffset))
                               : TOwnAnswer{};
    if (!own.Own()) {
      if (Directory().Damage.empty()) ReportError(ArchiveFile(), own.Why, "0", E_BAD_FILE_HEADER);
      for (int32_t i = 0; i < FList.Count(); ++i)
        if (!isFolderRecord(*FList.GetHeader(i))) CountFailed();
      FList.InitList();
      return 0;
    }
  } else {
    TMemoryStream32 directory;
    if (!ReadSplitDirectory(Archive, directory)) {
      // A volume that never came was reported when it was asked for; every entry is lost with it.
      if (FVolumeMissing) {
        CountFailed(std::min(Directory().DirectoryEntries, Directory().DirectorySize / kCentralSize));
        return 0;
      }
    } else {
      // The offsets of a set are counted on each volume: no program stub shifts them.
      listed = ListHeaders(directory, 0, 0);
    }
    ReportShortDirectory(directory, -1);
  }
  MarkOverlaps();
  return listed;
}

void TUnZip::ReportShortDirectory(TStream32& Archive, int64_t Limit) {
  if (GetCancel()) return;
  // The walk ends at the first record that is not a central header: a damaged or zeroed header
  // hides every entry after it, and a damaged archive must not pass for a smaller one.
  const int64_t missing = Directory().DirectoryEntries - FHeadersListed;
  if (missing <= 0 && !FDirectoryCut) {
    // More headers than the end record counts: the update refuses that as well.
    const std::string fault =
        DirectoryCountFault(FHeadersListed, Directory().DirectoryEntries, Directory().EndRecordKind == ekZip64);
    if (!fault.empty() && Directory().Damage.empty()) ReportError(ArchiveFile(), fault, "0", E_BAD_FILE_HEADER);
    return;
  }
  if (Directory().Damage.empty())
    ReportError(ArchiveFile(), "", IsSplit() ? std::to_string(LastVolume() + 1) : "0", E_BAD_FILE_HEADER);
  // The end record's count is a claim: the entries lost are at most the central headers that
  // the rest of the directory could hold, and a directory of which nothing was found holds at
  // most the members that stand before it.
  const int64_t stated = Directory().DirectorySize;
  int64_t end = stated > INT64_MAX - FListStart ? INT64_MAX : FListStart + stated;
  end = std::min(end, Archive.Size());
  if (Limit >= 0) end = std::min(end, Limit);
  int64_t lost = std::min(missing, std::max<int64_t>(0, end - FListStop) / kCentralSize);
  if (FHeadersListed == 0 && !IsSplit()) lost = std::min(lost, CountMembers(Archive, std::max(end, FListStop)));
  CountFailed(lost);
}

void TUnZip::MarkOverlaps() {
  // Several central headers over one member, or a member whose data runs over the next header,
  // is the shape of a zip bomb: a few kilobytes that write without end. The first header at an
  // offset keeps it; a member must end before the next member or the directory begins. The
  // volumes of a set follow one another, so (disk, offset) orders positions across them; a
  // stray disk number of a single file is no position.
  using TPos = std::pair<int32_t, int64_t>;
  const bool split = IsSplit();
  auto at = [split](const TUnZipRecord* r) { return TPos{split ? r->Disk : 1, r->Offset}; };
  std::vector<TUnZipRecord*> byOffset;
  byOffset.reserve(static_cast<size_t>(FList.Count()));
  for (int32_t i = 0; i < FList.Count(); ++i) byOffset.push_back(FList.GetHeader(i));
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [&at](const TUnZipRecord* a, const TUnZipRecord* b) { return at(a) < at(b); });
  const TPos directory = split ? TPos{DirectoryVolume() + 1, Directory().DirectoryOffset} : TPos{1, ArcOffset};
  for (size_t i = 0; i < byOffset.size(); ++i) {
    TUnZipRecord& r = *byOffset[i];
    if (i > 0 && at(byOffset[i - 1]) == at(&r)) {
      r.Overlaps = true;
      continue;
    }
    size_t next = i + 1;
    while (next < byOffset.size() && at(byOffset[next]) == at(&r)) ++next;
    TPos limit = directory > at(&r) ? directory : TPos{INT32_MAX, INT64_MAX};
    if (next < byOffset.size()) limit = at(byOffset[next]);
    if (!split) {
      r.Overlaps = r.DataEnd > limit.second;
    } else if (limit.first < INT32_MAX) {
      // Where the member ends is known only once it is read, when it crosses onto a later volume.
      r.LimitDisk = static_cast<uint16_t>(std::min(limit.first, 0xFFFF));
      r.LimitOffset = limit.second;
    }
  }
}

bool TUnZip::ReadSplitDirectory(std::unique_ptr<TStream32>& Archive, TMemoryStream32& Directory) {
  TTimerPause pause(Timer);
  const TZipDirectory& found = TRegisterQarno::Directory();
  const int64_t size = found.DirectorySize;
  if (size <= 0 || size > INT32_MAX) return false;
  std::vector<uint8_t> buffer(kChunk);
  const int32_t last = LastVolume();
  for (int32_t volume = DirectoryVolume(); volume <= last && Directory.Size() < size; ++volume) {
    const int64_t start = volume == DirectoryVolume() ? found.DirectoryOffset : 0;
    if (IsSpanned()) {
      // The first piece has a central header at the offset; a later one is told by its label.
      DiskSpann.DiskState = static_cast<uint16_t>(volume + 1);
      DiskSpann.EntryPosition = volume == DirectoryVolume() ? start : -1;
      if (!OpenNextDisk(Archive)) return false;
    } else if (!OpenNextVolume(Archive, volume, last)) {
      return false;
    }
    if (!Archive || Archive->Seek(start, soBeginning) != start) return false;
    while (Directory.Size() < size) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kChunk, size - Directory.Size()));
      const int32_t got = Archive->Read(buffer.data(), want);
      if (got <= 0) break;
      Directory.Write(buffer.data(), got);
    }
  }
  Directory.Seek(int64_t{0}, soBeginning);
  return Directory.Size() == size;
}

int32_t TUnZip::ListCentralDirectory(TStream32& Archive) {
  return ListHeaders(Archive, ArcOffset, Directory().SfxShift);
}

int32_t TUnZip::ListHeaders(TStream32& Archive, int64_t Start, uint32_t Shift) {
  TTimerPause pause(Timer);
  const int64_t size = Archive.Size();
  int64_t pos = Start;
  FHeadersListed = 0;
  FDirectoryCut = false;
  FListStart = Start;
  FFirstEntry = INT64_MAX;
  bool pastDirectory = false;
  TCentralRecord record;
  while (!GetCancel() && pos >= 0 && pos + kCentralSize <= size) {
    if (!ReadCentralRecord(Archive, pos, record)) break;
    ++FHeadersListed;
    FFirstEntry = std::min(FFirstEntry, ShiftedLocalOffset(record, Shift));
    // A record that runs into the records after the directory is damaged, as the update finds.
    if (!IsSplit() && !pastDirectory && Directory().DirectoryEnd >= 0 && record.End > Directory().DirectoryEnd) {
      pastDirectory = true;
      if (Directory().Damage.empty()) ReportError(ArchiveFile(), kRecordPastDirectory, "0", E_BAD_FILE_HEADER);
    }
    const std::array<uint8_t, kCentralSize>& h = record.Header;
    const std::string& stored = record.StoredName;
    const uint16_t flags = GetLE16(h, 8);
    SetEntryName(stored, flags, h[5], record.Extra);

    if (MatchesEntrySpec(EntryName, FFileSpec, FExcludeSpec, FRecurseDirs)) {
      TUnZipRecord r;
      r.Name = EntryName;
      r.Stored = stored;
      r.Extra = record.Extra;
      r.Attributes = GetLE32(h, 38);
      r.Disk = static_cast<uint16_t>(std::min<uint32_t>(GetLE16(h, 34) + 1u, 0xFFFF));
      r.Offset = ShiftedLocalOffset(record, Shift);
      r.HasCentral = true;
      r.Central = h;
      r.PackedSize = record.PackedSize();
      r.UnpackedSize = record.UnpackedSize();
      bool keep = true;
      if (!IsSplit()) {
        // The entries of the directory lie before it, each at a local header.
        uint8_t local[kLocalSize] = {};
        bool lenc = false;
        const char* fault = r.Offset >= Start ? kPastDirectory : nullptr;
        if (!fault && (r.Offset + kLocalSize > size || ReadAt(Archive, r.Offset, local, kLocalSize) != kLocalSize ||
                       ClassifySignature(GetLE32(local, 0), hkLocal, lenc) != hkLocal))
          fault = kNoLocalHeader;
        // The member ends where the record after its descriptor begins, or its end cannot be
        // told, and neither can its data be trusted.
        if (!fault && (flags & kFlagDataDescriptor) != 0) {
          TLocalRecord whole;
          if (!ReadLocalRecord(Archive, r.Offset, whole) || MemberEnd(Archive, whole, r.PackedSize) < 0)
            fault = kDescriptorLeadsNowhere;
        }
        keep = fault == nullptr;
        if (!keep) {
          ReportError(EntryName, fault, "0", E_BAD_FILE_HEADER);
          CountFailed();
        } else if (lenc) {
          DecipherHeader(local, hkLocal);
        }
        r.DataEnd = r.Offset + kLocalSize + GetLE16(local, 26) + GetLE16(local, 28) + r.PackedSize;
      }
      if (keep && FList.AddRecord(r)) {
        const uint32_t date = GetLE32(h, 12);
        if (static_cast<int32_t>(date) > static_cast<int32_t>(MaxFileDate)) MaxFileDate = date;
        PackedTotal += r.PackedSize - ((flags & kFlagEncrypted) ? 12 : 0);
        UnpackedTotal += r.UnpackedSize;
      }
    }
    pos = record.End;
  }
  FListStop = pos;
  // Short of the size the end record states, only a digital signature may close the directory.
  const int64_t stated = Directory().DirectorySize;
  const int64_t statedEnd = stated > INT64_MAX - Start ? INT64_MAX : Start + stated;
  if (!GetCancel() && pos < statedEnd) {
    uint8_t mark[4] = {};
    FDirectoryCut = ReadAt(Archive, pos, mark, 4) != 4 || GetLE32(mark, 0) != kDigitalSignatureSignature;
  }
  return FList.Count();
}

int32_t TUnZip::ScanLocalHeaders(TStream32& Archive) {
  TTimerPause pause(Timer);
  // An archive without its directory is damaged or incomplete: members after a cut, and those
  // after one whose sizes wait in a descriptor, cannot be found. Whatever comes out of it, the
  // run is no success (a damaged end was reported already).
  if (Directory().Damage.empty()) ReportError(ArchiveFile(), kDirectoryMissing, "0", E_BAD_FILE_HEADER);
  if (OnCorruptZipHeader) {
    bool cancel = true;
    OnCorruptZipHeader(this, Directory().DirectoryFlags, cancel);
    if (cancel) return 0;
  }
  const int64_t size = Archive.Size();
  // The volume of a set read here need not be the file detection looked at.
  const TRecordMap volume(Archive);
  const TRecordMap& records = IsSplit() ? volume : Records(Archive);
  const int64_t begin = WalkStart(Archive, records, size);
  int64_t pos = begin;
  uint8_t mark[4] = {};
  if (ReadAt(Archive, pos, mark, 4) == 4 && GetLE32(mark, 0) == kDataDescriptorSignature) pos += 4;
  // Without a directory two members of one name cannot be told apart: one of them may be
  // another member whose name was damaged into this one, and neither may pass for the file.
  std::map<std::string, int32_t> listed;
  std::vector<TWalked> walked;
  const int64_t end = WalkLocalHeaders(Archive, pos, [&](const TLocalRecord& Local, bool Whole) {
    if (GetCancel()) return false;
    if (!Whole) {
      // A local header cut off by the end of the file: a member cut short, whose name is lost.
      ReportError(ArchiveFile(), "a member is cut short", "0", E_BAD_FILE_HEADER);
      CountFailed();
      return false;
    }
    SetEntryName(Local.StoredName, Local.Flags(), kHostUnknown, Local.Extra);
    if (EntryName.empty() || !MatchesEntrySpec(EntryName, FFileSpec, FExcludeSpec, FRecurseDirs)) return true;
    TUnZipRecord r;
    r.Name = EntryName;
    r.Disk = 1;
    r.Offset = Local.Pos;
    r.PackedSize = Local.PackedSize();
    r.UnpackedSize = Local.UnpackedSize();
    if (Local.Described.End >= 0) {
      r.Described = true;
      r.PackedSize = Local.Described.Packed;
      r.UnpackedSize = Local.Described.Unpacked;
      r.DescribedCrc = Local.Described.Crc;
    }
    const auto [same, first] = listed.emplace(EntryName, FList.Count());
    if (!first) {
      r.SameName = true;
      FList.GetHeader(same->second)->SameName = true;
    }
    if (FList.AddRecord(r)) {
      const uint32_t date = GetLE32(Local.Header, 10);
      if (static_cast<int32_t>(date) > static_cast<int32_t>(MaxFileDate)) MaxFileDate = date;
      PackedTotal += r.PackedSize - ((Local.Flags() & kFlagEncrypted) ? 12 : 0);
      UnpackedTotal += r.UnpackedSize;
      walked.push_back({FList.Count() - 1, Local});
    }
    // A member whose data runs past the end stays listed: it fails as cut short, or goes on on
    // the next volume of a set. The walk ends there, as after a member whose sizes wait in a
    // descriptor.
    return true;
  });
  DoubtWalkedMembers(Archive, records, begin, end, walked);
  return FList.Count();
}


void TUnZip::DoubtWalkedMembers(TStream32& Archive, const TRecordMap& Records, int64_t Begin, int64_t Pos,
                                const std::vector<TWalked>& Walked) {
  std::vector<TLocalRecord> locals;
  locals.reserve(Walked.size());
  for (const TWalked& w : Walked) locals.push_back(w.Local);
  std::vector<const char*> each;
  const TOwnAnswer own = AskWalkedMembers(Archive, Records, Begin, Pos, locals, each, [this] { return GetCancel(); });
  for (size_t i = 0; i < Walked.size(); ++i)
    if (TUnZipRecord* r = FList.GetHeader(Walked[i].Index)) r->Doubt = own.Own() ? each[i] : own.Why;
}

int64_t TUnZip::WalkStart(TStream32& Archive, const TRecordMap& Records, int64_t Size) {
  // Detection looks for an archive behind a program only from 17,000 bytes on, past the
  // entries of a shorter stub. The first local header before the one it found whose members
  // lead up to that one, or past it onto the next record, is where the entries begin; a
  // signature that the stub's own bytes happen to hold leads nowhere.
  const int64_t found = ArcOffset;
  if (found <= 0 || found > Size) return found;
  // A member reached from an earlier candidate that led nowhere leads nowhere again.
  std::set<int64_t> dead;
  for (const int64_t p : Records.All(0, found, {kLocalHeaderSignature, kLocalHeaderSignatureEnciphered})) {
    if (dead.count(p) != 0) continue;
    std::vector<int64_t> chain;
    const int64_t q = WalkLocalHeaders(Archive, p, [&](const TLocalRecord& Local, bool Whole) {
      if (Local.Pos >= found || dead.count(Local.Pos) != 0) return false;
      chain.push_back(Local.Pos);
      return Whole;
    });
    if (q == found || (q > found && (q == Size || RecordAt(Archive, q, {hkLocal, hkCentral})))) return p;
    dead.insert(chain.begin(), chain.end());
  }
  return found;
}

int64_t TUnZip::CountMembers(TStream32& Archive, int64_t Until) {
  const int64_t size = Archive.Size();
  Until = std::min(Until, size);
  // Each local header is a member, also the last one reached, whose end may not be told.
  int64_t count = 0;
  const int64_t first = Records(Archive).FirstLocal(Until);
  if (first >= 0) {
    WalkLocalHeaders(Archive, first, [&](const TLocalRecord& Local, bool) {
      if (Local.Pos >= Until || GetCancel()) return false;
      ++count;
      return true;
    });
  }
  return count;
}

bool TUnZip::OpenDiskOf(std::unique_ptr<TStream32>& Archive, const TUnZipRecord& Record, bool First) {
  if (IsSpanned()) {
    // The disk in the drive is the one read last (DiskState is one past it).
    if (!First && Record.Disk + 1 == DiskSpann.DiskState) return true;
    DiskSpann.DiskState = Record.Disk;
    DiskSpann.EntryPosition = Record.Offset;
    return OpenNextDisk(Archive);
  }
  if (IsMultiVolume() && !FByLocal && Record.Disk != VolumeNumber)
    return OpenNextVolume(Archive, Record.Disk - 1, LastVolume());
  return static_cast<bool>(Archive);
}

void TUnZip::ExtractRecords(std::unique_ptr<TStream32>& Archive) {
  BytesLeft = UnpackedTotal;
  ArchiveTotal = UnpackedTotal;
  int32_t i = 0;
  for (; i < FList.Count() && !GetCancel() && !FOutputFull; ++i) {
    FCurrentIndex = i;
    const TUnZipRecord r = *FList.GetHeader(i);
    if (!OpenDiskOf(Archive, r, i == 0)) break;
    Entry = TUnEntry{};
    bool read = false;
    std::string damage = r.Overlaps ? kOverlapping : r.SameName ? kSameName : r.Doubt ? r.Doubt : "";
    try {
      read = damage.empty() && ReadLocalRecord(*Archive, r.Offset, FLocal);
      // The directory names the entry as every other tool lists it: a local header that says
      // otherwise belongs to another entry (of a stale set, say) or is damaged, and neither its
      // name nor its data can be trusted.
      if (read && r.HasCentral) {
        if (const char* fault = LocalRecordDisagreement(FLocal, r.Central, r.Stored, r.Extra, r.PackedSize,
                                                         r.UnpackedSize))
          damage = fault;
      }
      // The volumes of a set are checked for overlaps here, where the member's start is known.
      if (read && damage.empty() && r.LimitDisk == r.Disk && Archive->Position() + r.PackedSize > r.LimitOffset)
        damage = kOverlapping;
    } catch (...) {
      read = false;
    }
    if (!read || !damage.empty()) {
      // Overlapping data, a local header that disagrees with the directory, or one that the
      // listing could not test (split archives).
      ReportError(r.Name, damage, "0", E_BAD_FILE_HEADER);
      CountFailed();
      BytesLeft -= r.UnpackedSize;
      continue;
    }
    FMemberEndDisk = r.Disk;
    FMemberEndOffset = Archive->Position() + r.PackedSize;
    PackedHigh = FLocal.High.PackedHigh;
    UnpackedHigh = FLocal.High.UnpackedHigh;
    OffsetHigh = 0;
    const uint32_t localCrc = FLocal.Crc();
    if (r.HasCentral) {
      Entry.Flags = GetLE16(r.Central, 8);
      Entry.Method = GetLE16(r.Central, 10);
      Entry.PackedSize = r.PackedSize;
      Entry.UnpackedSize = r.UnpackedSize;
      // Sizes and CRC of an entry with a data descriptor are only in the directory; what its
      // local header holds there is not to be trusted (zip writing to a pipe with a password
      // puts the DOS time in the CRC field).
      const bool centralCrc =
          (Entry.Flags & kFlagDataDescriptor) != 0 || (GetLE32(r.Central, 20) != 0 && localCrc == 0);
      Entry.Crc = centralCrc ? GetLE32(r.Central, 16) : localCrc;
      // A Unix host's mode of a regular file gives its permission bits back; the read-only
      // bit beside it still takes the owner's write permission.
      const uint32_t attributes = GetLE32(r.Central, 38);
      const uint32_t mode = attributes >> 16;
      if (IsUnixHost(r.Central[5]) && (mode & kUnixTypeMask) == kUnixRegularFile)
        Entry.Permissions = static_cast<int32_t>(mode & kUnixPermissionMask &
                                                 ((attributes & platform::kAttrReadOnly) ? ~0200u : ~0u));
    } else {
      Entry.Flags = FLocal.Flags();
      Entry.Method = FLocal.Method();
      Entry.PackedSize = r.Described ? r.PackedSize : FLocal.PackedSize();
      Entry.UnpackedSize = r.Described ? r.UnpackedSize : FLocal.UnpackedSize();
      Entry.Crc = r.Described ? r.DescribedCrc : localCrc;
    }
    Entry.DosDateTime = GetLE32(FLocal.Header, 10);
    // An entry of the directory comes out under the directory's name, which its local name
    // has been found to match.
    if (r.HasCentral) EntryName = r.Name;
    else SetEntryName(FLocal.StoredName, FLocal.Flags(), kHostUnknown, FLocal.Extra);
    SetCurrentFileName(EntryName);
    // Without a directory the sizes of a data-descriptor entry that no descriptor gave are out
    // of reach: its data cannot be found, and an empty file must not pass for it, whatever its
    // local CRC field holds (all ones is the complement of an empty file's CRC, which passes).
    FLocalOnlyUnknownSize = !r.HasCentral && !r.Described && (Entry.Flags & kFlagDataDescriptor) != 0 &&
                            Entry.PackedSize == 0;
    // The walk reached the members after this one by its sizes: where its data shows them
    // wrong, what they lead to may lie in another member's data.
    FSizesWrong = false;
    ExtractEntryFile(Archive, r.Attributes);
    if (FSizesWrong && FByLocal)
      for (int32_t k = i + 1; k < FList.Count(); ++k) FList.GetHeader(k)->Doubt = kPastFailedMember;
  }
  // The files that a missing disk or volume, or a full disk, kept from being read did not come
  // out either.
  for (; (FVolumeMissing || FOutputFull) && i < FList.Count(); ++i) {
    if (!isFolderRecord(*FList.GetHeader(i))) CountFailed();
  }
}

bool TUnZip::RanPastNextEntry() {
  if (!IsSplit() || FCurrentIndex < 0 || FCurrentIndex >= FList.Count()) return false;
  const TUnZipRecord& r = *FList.GetHeader(FCurrentIndex);
  return r.LimitDisk != 0 && std::pair<int32_t, int64_t>{FMemberEndDisk, FMemberEndOffset} >
                                 std::pair<int32_t, int64_t>{r.LimitDisk, r.LimitOffset};
}

void TUnZip::ExtractByDirectory(std::unique_ptr<TStream32>& Archive) { ExtractRecords(Archive); }

void TUnZip::ExtractByLocalHeaders(std::unique_ptr<TStream32>& Archive) { ExtractRecords(Archive); }

bool TUnZip::ExtractEntryFile(std::unique_ptr<TStream32>& Archive, uint32_t Attributes) {
  FEntryDamaged = false;
  FEntryNotDecoded = false;
  FEntryWritten = 0;
  // The name makes a folder; the folder attribute alone does so only for an entry without data,
  // whose data would otherwise be dropped.
  const bool isFolder = (!EntryName.empty() && EntryName.back() == '/') ||
                        ((Attributes & kFolderAttr) != 0 && Entry.UnpackedSize == 0);
  if (!isFolder) Attributes &= ~kFolderAttr;
  if (!BeginFile(isFolder)) {
    AdvanceProgress(Entry);
    return false;
  }
  try {
    if (!isFolder && Entry.Encrypted() && !PasswordFailed && !AskPassword(*Archive)) PasswordFailed = true;
    if (FArcType == atJar || FArcType == atJarExe) Attributes = NamePart(FCurrentFileName).empty() ? 0x10 : 0x20;
    if (isFolder) {
      if (FCreateStoredDirs && !ForceDirectories(FCurrentFileName)) {
        EntryNotDecoded();
        ReportError(FCurrentFileName, "", "0", E_INVALID_DIRECTORY);
      } else {
        CryptState().Crc32 = Entry.Crc;  // a folder passes whether or not it was made
      }
    } else {
      std::unique_ptr<TStream32> output;
      if (!OpenOutput(output, FCurrentFileName, EntryName)) {
        ReportError(FCurrentFileName, OutputRefused, "0", E_OPEN_ERROR);
        AdvanceProgress(Entry);
        --FilesDone;
        EntryNotDecoded();
      } else if (Entry.Encrypted() && PasswordFailed) {
        --FilesDone;
        AdvanceProgress(Entry);
        FCurrentFileName = EntryName;
        EntryNotDecoded();
      } else {
        try {
          ExtractMember(Archive, output.get());
        } catch (...) {
          EntryFailed();
        }
        if (RanPastNextEntry()) {
          ReportError(FCurrentFileName, kOverlapping, "0", E_BAD_FILE_HEADER);
          EntryNotDecoded();  // reported here, not again as a CRC failure
        }
        CryptState().Crc32 ^= 0xFFFFFFFFu;
        EndFile(output, FCurrentFileName, Attributes, Entry.DosDateTime);
        if (FEntryWritten != Entry.UnpackedSize || FLocalOnlyUnknownSize) EntryFailed();
      }
    }
  } catch (...) {
    EntryFailed();
  }
  try {
    return CheckCrc(kCrc32, Entry.Crc);
  } catch (...) {
    return false;
  }
}

void TUnZip::ExtractMember(std::unique_ptr<TStream32>& Archive, TStream32* Output) {
  CryptState().Crc32 = 0xFFFFFFFFu;
  int64_t packed = Entry.PackedSize;
  if (Entry.Encrypted()) packed -= static_cast<int64_t>(kEncryptionHeaderSize);
  if (packed < 0) {
    EntryFailed();
    packed = 0;
  }
  FileTotal = Entry.UnpackedSize;
  switch (Entry.Method) {
    case 0: {
      int64_t left = CopyStoredData(*Archive, Output, packed, Entry.Flags, kCrc32);
      while (left > 0 && IsSplit() && !GetCancel() && !FEntryDamaged) {
        if (!ContinueOnNextVolume(Archive, left)) break;
        left = CopyStoredData(*Archive, Output, left, Entry.Flags, kCrc32);
      }
      break;
    }
    case 1: case 2: case 3: case 4: case 5: case 6: {
      const TVolumeHandOver handOver(*this, Archive, packed);
      const TOldMember member{static_cast<uint16_t>(Entry.Method), Entry.Flags, packed, Entry.UnpackedSize};
      try {
        if (!DecodeOldMember(*this, *Archive, Output, member)) {
          ReportError(FCurrentFileName, "", "0", E_OUT_OF_MEMORY);
          EntryFailed();
        }
      } catch (...) {
        EntryFailed();  // the decoder's own report said why
      }
      break;
    }
    case 8:
      InflateDeflated(Archive, Output);
      break;
    case 9: {
      const TVolumeHandOver handOver(*this, Archive, packed);
      InflateMember(*this, *Archive, Output,
                    TMemberHeader{static_cast<uint64_t>(packed), Entry.Flags, static_cast<uint64_t>(Entry.UnpackedSize)});
      // What the member did not produce still counts as done for the whole run's progress.
      BytesLeft -= std::max<int64_t>(0, Entry.UnpackedSize - FEntryWritten);
      // Its last block must end within the packed size, at the declared size.
      if (!InflateMemberEnded()) EntryFailed();
      break;
    }
    default:
      ReportError(FCurrentFileName, "", "0", E_UNSUPPORTED_METHOD);
      EntryFailed();
      break;
  }
}

TUnZip::TVolumeHandOver::TVolumeHandOver(TUnZip& Owner, std::unique_ptr<TStream32>& Archive, int64_t Packed)
    : FOwner(Owner), FSaved(Owner.ReadHook), FPackedLeft(Packed) {
  if (!Owner.IsSplit()) return;
  // The decoders hold the stream they were given; the reads go to the volume open now instead.
  Owner.ReadHook = [this, &Archive](TStream32&, int32_t Count, int32_t CrcMode, bool Decipher, uint8_t* Buffer) {
    int32_t got = 0;
    while (got < Count && Archive) {
      const int32_t n = FSaved(*Archive, Count - got, CrcMode, Decipher, Buffer + got);
      if (n > 0) {
        got += n;
        FPackedLeft -= n;
        continue;
      }
      if (FPackedLeft <= 0 || FOwner.GetCancel() || !FOwner.ContinueOnNextVolume(Archive, FPackedLeft)) break;
    }
    return got;
  };
}

TUnZip::TVolumeHandOver::~TVolumeHandOver() { FOwner.ReadHook = FSaved; }

void TUnZip::InflateDeflated(std::unique_ptr<TStream32>& Archive, TStream32* Output) {
  const int64_t packed = Entry.PackedSize - (Entry.Encrypted() ? static_cast<int64_t>(kEncryptionHeaderSize) : 0);
  const int64_t total = Entry.UnpackedSize;
  // Nothing packed and nothing to produce: an empty member, as some writers leave it.
  if (packed == 0 && total == 0) return;
  TDecompressStream inflater(Archive.get(), -15);
  inflater.State.Encrypted = Entry.Encrypted();
  inflater.State.Cancel = CancelRef;
  int64_t remaining = total;
  // Packed bytes of the member on the volumes left behind, for finding the next disk.
  int64_t packedLeft = packed;
  int64_t volumeStart = Archive->Position();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(remaining, 1, kChunk)));
  bool longer = false;
  while (!GetCancel()) {
    platform::ProcessMessages();
    // Once the declared size is out, one byte more tells whether the data goes on.
    const int32_t chunk = static_cast<int32_t>(std::clamp<int64_t>(remaining, 1, kChunk));
    const int32_t rc = inflater.Read(buffer.data(), chunk);
    // Read answers the count asked for or an error; what it produced is what it filled.
    const int32_t n = chunk - static_cast<int32_t>(inflater.OutputSpaceLeft());
    if (remaining == 0 && n > 0) {
      longer = true;
      break;
    }
    if (n > 0) {
      if (OutputHook(Output, buffer.data(), 1, n, kCrc32, false) < n) {
        // A refused write ends the member: writing on after a gap would only hide it.
        RaiseError(&Throw_E_RAISE, FCurrentFileName, "", "0", E_WRITE_ERROR);
        return;
      }
      BytesLeft -= n;
      remaining -= n;
      DoProgress(ArchiveTotal, total, total - remaining);
    }
    if (inflater.State.EndOfStream) break;
    if (rc == siBufError && IsSplit() && static_cast<int64_t>(inflater.TotalIn()) < packed) {
      packedLeft -= Archive->Size() - volumeStart;
      if (!ContinueOnNextVolume(Archive, std::max<int64_t>(packedLeft, 0))) break;
      volumeStart = 0;
      inflater.SetSource(Archive.get());
      continue;
    }
    if (rc < 0 || n < chunk) break;  // damaged data, or its end missing
  }
  // What the member did not produce still counts as done for the whole run's progress.
  BytesLeft -= remaining;
  // The data must end, within its packed size and at its declared size: data that runs on
  // into the next header, or past the size, is damage the CRC of the declared part cannot show.
  // Without a directory the packed size is also the step to the next member: the data must
  // fill it exactly.
  const int64_t used = static_cast<int64_t>(inflater.TotalIn());
  FSizesWrong = longer || !inflater.State.EndOfStream || used != packed;
  if (longer || !inflater.State.EndOfStream || used > packed || (FByLocal && used != packed)) EntryFailed();
}

bool TUnZip::ContinueOnNextVolume(std::unique_ptr<TStream32>& Archive, int64_t Remaining) {
  if (IsSpanned()) {
    // A later disk holds the rest first, then the next header: the disk that has one there is
    // the right one.
    DiskSpann.EntryPosition = Remaining;
    if (!OpenNextDisk(Archive)) return false;
    // The disk in the drive is the one read last (DiskState is one past it).
    FMemberEndDisk = static_cast<uint16_t>(DiskSpann.DiskState - 1);
    FMemberEndOffset = Remaining;
    return true;
  }
  if (IsMultiVolume()) {
    if (!OpenNextVolume(Archive, VolumeNumber, LastVolume())) return false;
    Archive->Seek(int64_t{0}, soBeginning);
    FMemberEndDisk = static_cast<uint16_t>(std::clamp(VolumeNumber, 0, 0xFFFF));
    FMemberEndOffset = Remaining;
    return true;
  }
  return false;
}

bool TUnZip::OpenNextVolume(std::unique_ptr<TStream32>& Archive, int32_t Current, int32_t Count) {
  if (!NextVolume(Archive, Current, Count)) {
    FVolumeMissing = true;
    return false;
  }
  Archive = std::make_unique<TVolumeStream>(*this, std::move(Archive));
  return true;
}

bool TUnZip::OpenNextDisk(std::unique_ptr<TStream32>& Archive) {
  if (DiskSpann.OpenNextVolume(Archive)) return true;
  FVolumeMissing = true;
  return false;
}

bool TUnZip::CheckPassword(uint8_t* Buffer) {
  return CheckPasswordHeader(std::span<const uint8_t>(Buffer, kEncryptionHeaderSize), FLocal.Flags(), Entry.Crc,
                             FPassword, GetLE16(FLocal.Header, 10), FPasswordForm);
}
