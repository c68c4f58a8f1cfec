#include "archive/qrnOwnArchive.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "archive/qrnEndian.h"
#include "archive/qrnRecordMap.h"
#include "archive/qrnStreams.h"
#include "archive/qrnZipRecords.h"
#include "archive/qrnregister.h"

namespace {

// The words of each shape, by reason.
// A member holds it in its data.
constexpr const char* kInsideMember = "the last end record lies inside the data of a member before it";
// Records of a zip stand before it.
constexpr const char* kEntriesBeforeEmptyEnd = "entries stand before an end record that counts none";
constexpr const char* kPastOtherBytes =
    "found without a directory behind directory records: it may lie inside another member's data";
// Records of a zip stand after it, other than its own comment.
constexpr const char* kBytesAfterEnd = "bytes that are not its comment follow the last end record";
constexpr const char* kRecordsAfterEnd = "the comment of the last end record holds the records of an archive";
constexpr const char* kMembersBeyond =
    "found without a directory, with members beyond the walk's reach: it may lie inside another member's data";
constexpr const char* kInsideAnother =
    "more of a directory follows the one its member leads to: an archive stored in another's data";
// Its directory does not list its members as their local headers give them.
constexpr const char* kNoDirectory = "the end record does not lead to a directory";
constexpr const char* kNotListed = "the directory that follows the members found does not list it";

// How many unreadable directory records after a walk are passed over.
constexpr int32_t kUnreadableRecords = 64;

TOwnAnswer Not(TNotOwn Reason, const char* Why) { return {Reason, Why}; }

// Whether Pos lies inside the data of a member: one that the local headers from the first one of
// the file lead to, stepped over by their own sizes (bytes before it, a program or damage,
// aside), or one whose local header stands within the reach before Pos, where the walk cannot
// reach it.
bool InsideMemberData(TStream32& Stream, const TRecordMap& Records, int64_t Pos) {
  const auto holds = [Pos](const TLocalRecord& Record) {
    return Pos >= Record.DataStart && Pos - Record.DataStart < std::max<int64_t>(Record.PackedSize(), 1);
  };
  bool inside = false;
  const int64_t first = Records.FirstLocal(Pos);
  if (first < 0) return false;
  WalkLocalHeaders(Stream, first, [&](const TLocalRecord& Record, bool Whole) {
    if (!Whole || Record.Pos >= Pos) return false;
    inside = holds(Record);
    return !inside;
  });
  if (inside) return true;
  TLocalRecord record;
  for (const int64_t at : Records.All(std::max<int64_t>(0, Pos - kRecordReach), Pos,
                                      {kLocalHeaderSignature, kLocalHeaderSignatureEnciphered}))
    if (ReadLocalRecord(Stream, at, record) && holds(record)) return true;
  return false;
}

}  // namespace

TOwnAnswer AskAfterEndRecord(std::span<const uint8_t> Tail, int64_t TailStart, int64_t CommentPos, int64_t ArchiveEnd,
                             bool CutRecord) {
  const int64_t size = TailStart + static_cast<int64_t>(Tail.size());
  if (ArchiveEnd > size) {
    // A comment cut short that holds the records of an archive is the rest of an archive this
    // one is stored in; without them, this one is cut short, its directory still there.
    for (int64_t i = std::max<int64_t>(CommentPos - TailStart, 0); i + 4 <= static_cast<int64_t>(Tail.size()); ++i) {
      const uint32_t sig = GetLE32(Tail, static_cast<size_t>(i));
      if (sig == kLocalHeaderSignature || sig == kCentralHeaderSignature || sig == kEndRecordSignature)
        return Not(TNotOwn::RecordsAfter, kRecordsAfterEnd);
    }
    return {};
  }
  const auto rest = Tail.subspan(static_cast<size_t>(std::max<int64_t>(ArchiveEnd - TailStart, 0)));
  if (std::any_of(rest.begin(), rest.end(), [](uint8_t b) { return b != 0; }))
    return Not(TNotOwn::RecordsAfter, CutRecord ? kEndRecordCut : kBytesAfterEnd);
  return {};
}

TOwnAnswer AskEmptyDirectory(const TRecordMap& Records, int64_t DirectoryEnd) {
  if (Records.FirstLocal(DirectoryEnd) < 0) return {};
  return Not(TNotOwn::RecordsBefore, kEntriesBeforeEmptyEnd);
}

TOwnAnswer AskDirectoryStart(TStream32& Stream, const TRecordMap& Records, int64_t Directory, uint32_t Shift,
                             bool CentralThere) {
  if (!CentralThere) return Not(TNotOwn::DirectoryDisagrees, kNoDirectory);
  // An archive stored as a member of another one, the rest of which is gone, begins inside that
  // member's data.
  if (Shift != 0 && InsideMemberData(Stream, Records, Directory)) return Not(TNotOwn::HeldInMember, kInsideMember);
  return {};
}

TOwnAnswer AskListedEntries(TStream32& Stream, const TRecordMap& Records, int64_t First) {
  if (MembersStandBefore(Stream, Records, First)) return Not(TNotOwn::RecordsBefore, kArchiveInFront);
  return {};
}

TOwnAnswer AskWalkedMembers(TStream32& Stream, const TRecordMap& Records, int64_t Begin, int64_t Pos,
                            std::span<const TLocalRecord> Walked, std::vector<const char*>& Each,
                            const std::function<bool()>& Canceled) {
  // Members found without a directory may be those of an archive stored in another member's
  // data, whose own headers were damaged; nothing but the file around them can tell. They are
  // not the archive's own where the bytes before them hold directory records (a program or a
  // log in front holds none), or a member stands after where the walk ended: members the walk
  // cannot reach enclose it, or follow a member it read wrongly.
  Each.assign(Walked.size(), nullptr);
  if (Walked.empty()) return {};
  int64_t size = 0;
  try {
    size = Stream.Size();
  } catch (...) {
    return {};
  }
  // Where the walk stopped at a local header, that one was cut short (and failed as such).
  const int64_t after = Pos >= 0 ? Pos + 4 : Walked.back().DataStart;
  if (Begin > 0 && Records.First(0, std::min(Begin, size), {kCentralHeaderSignature, kEndRecordSignature}) >= 0)
    return Not(TNotOwn::RecordsBefore, kPastOtherBytes);
  if (Records.First(after, size, {kLocalHeaderSignature}) >= 0)
    return Not(TNotOwn::RecordsAfter, kMembersBeyond);
  // Else the directory records that follow the members say which: an inner archive's directory
  // is followed by more of the enclosing archive's directory, and an enclosing directory does
  // not list the inner members as they are. Where the walk did not end at them, they are the
  // first whole ones after it (a few unreadable ones passed over).
  std::map<std::string, TCentralRecord> records;
  TCentralRecord record;
  const auto whole = [&](int64_t at) { return ReadCentralRecord(Stream, at, record) && record.End <= size; };
  int64_t p = Pos >= 0 && RecordAt(Stream, Pos, {hkCentral}) ? Pos : after;
  for (int32_t tries = 0; p >= 0 && !whole(p); ++tries)
    p = tries < kUnreadableRecords ? Records.First(p + 1, size, {kCentralHeaderSignature}) : -1;
  if (p < 0) return {};
  do {
    records.emplace(record.StoredName, record);  // the first of a name
    p = record.End;
  } while (!Canceled() && p < size && whole(p));
  // A directory cut short by the end of the file lost the records of the members after those it
  // still lists: nothing follows them that could hold them. A whole directory that leaves out a
  // member the walk found is not the directory of the members found: the walk left them
  // somewhere (a damaged size), and none is its own.
  const bool cutShort = size - p < 4 || (RecordAt(Stream, p, {hkCentral}) && !whole(p));
  if (!cutShort)
    for (const TLocalRecord& local : Walked)
      if (records.count(local.StoredName) == 0) return Not(TNotOwn::DirectoryDisagrees, kNotListed);
  // Zip64 records may stand between the directory and its end record.
  uint8_t b[12] = {};
  if (ReadAt(Stream, p, b, 12) == 12 && GetLE32(b, 0) == kZip64EndRecordSignature) {
    const uint64_t length = GetLE64(std::span<const uint8_t>(b, 12), 4);
    if (length < static_cast<uint64_t>(size)) p += 12 + static_cast<int64_t>(length);
    if (ReadAt(Stream, p, b, 4) == 4 && GetLE32(b, 0) == kZip64LocatorSignature) p += TZip64Locator::kSize;
  }
  // Past their end record, or whatever ended them, no record of a directory may stand.
  const int64_t past = RecordAt(Stream, p, {hkEnd}) ? p + 4 : p + 1;
  if (Records.First(past, size, {kCentralHeaderSignature, kEndRecordSignature}) >= 0)
    return Not(TNotOwn::RecordsAfter, kInsideAnother);
  for (size_t i = 0; i < Walked.size(); ++i) {
    const auto it = records.find(Walked[i].StoredName);
    if (it == records.end()) continue;
    const TCentralRecord& c = it->second;
    Each[i] = LocalRecordDisagreement(Walked[i], c.Header, c.StoredName, c.Extra, c.PackedSize(), c.UnpackedSize());
  }
  return {};
}
