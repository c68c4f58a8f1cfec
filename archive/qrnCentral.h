#pragma once
// The records of an archive's entries read, walked and judged the one way that the reader and the
// writer share: a central record, a local header, where a member ends, and whether a local
// header agrees with its directory record. What an update keeps is then what a restore lists,
// and an archive the reader fails is one that an update refuses.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/qrnBase.h"

class TRecordMap;

// A 64-bit size or offset from its 32-bit field and the high word an extra field gives.
inline int64_t Wide(uint16_t High, uint32_t Low) { return static_cast<int64_t>((uint64_t{High} << 32) | Low); }

// Reads Count bytes at Pos into Buffer: the bytes read, 0 for a position outside the stream or
// any failure.
int32_t ReadAt(TStream32& Stream, int64_t Pos, void* Buffer, int32_t Count);

struct TCentralRecord {
  std::array<uint8_t, 46> Header{};  // deciphered when it was enciphered
  bool Enciphered = false;
  std::string StoredName;  // the name's bytes, deciphered
  // As far as the file holds them: a record cut short by the end of the file keeps its name.
  std::vector<uint8_t> Extra;
  std::vector<uint8_t> Comment;
  TExtraSizes Sizes;  // the header's 32-bit fields, those a Zip64 field holds taken from it
  TExtraHigh High;    // the high words that the extra field gives
  int64_t End = 0;    // where the record ends by its own lengths

  int64_t PackedSize() const { return Wide(High.PackedHigh, Sizes.PackedSize); }
  int64_t UnpackedSize() const { return Wide(High.UnpackedHigh, Sizes.UnpackedSize); }
};

// Reads the central header at Pos with its name, extra field and comment; false when no central
// header stands there or its name is cut short.
bool ReadCentralRecord(TStream32& Stream, int64_t Pos, TCentralRecord& Record);

// Where the entry's local header lies: its stored offset moved by Shift, the length of a prefix
// that the offsets do not count. A 32-bit offset wraps as stored.
inline int64_t ShiftedLocalOffset(const TCentralRecord& Record, uint32_t Shift) {
  const uint32_t low = Record.Sizes.LocalHeaderOffset;
  if (Record.High.OffsetHigh == 0) return int64_t{static_cast<uint32_t>(low + Shift)};
  return Wide(Record.High.OffsetHigh, low) + Shift;
}

// What the reader reports of an entry or an archive, and an update refuses the archive for, in
// the same words.
inline constexpr const char* kDirectoryMissing = "the archive's central directory is missing";
inline constexpr const char* kNoLocalHeader = "no local header stands where its directory record says";
inline constexpr const char* kPastDirectory = "its local header lies past the start of the directory";
inline constexpr const char* kOverlapping = "its data overlaps another entry's";
inline constexpr const char* kArchiveInFront =
    "another archive stands before its entries, and tools that read from the front take that one";
inline constexpr const char* kRecordPastDirectory = "a directory record runs past the end of the directory";
inline constexpr const char* kDescriptorLeadsNowhere = "no record follows the data descriptor after its data";

// Whether the members that stand before an archive's first entry (First: its lowest local
// header, or its directory when it has none) are those of another archive: a member chained
// from the first local signature of the file that ends at or before First, or whose end cannot
// be told. A program stub or bytes of no archive hold no such member. Restore and update refuse such an archive alike:
// tools that read from the front take the other one.
bool MembersStandBefore(TStream32& Stream, const TRecordMap& Records, int64_t First);

// What an end record's count of entries says of a directory that holds Read of them: empty when
// they agree (the 22-byte record counts to 16 bits, the Zip64 one in full), else the fault.
std::string DirectoryCountFault(int64_t Read, int64_t Expected, bool FullCount);

// Whether a record of one of Kinds (plain or enciphered) begins at Pos.
bool RecordAt(TStream32& Stream, int64_t Pos, std::initializer_list<int32_t> Kinds);

// One local header with its name and extra field.
struct TLocalRecord {
  std::array<uint8_t, 30> Header{};  // deciphered when it was enciphered
  bool Enciphered = false;
  std::string StoredName;  // the name's bytes, deciphered
  std::vector<uint8_t> Extra;
  TExtraSizes Sizes;  // the header's 32-bit fields, those a Zip64 field holds taken from it
  TExtraHigh High;    // the high words that the extra field gives
  // A standard Zip64 field: a descriptor after the data then holds 64-bit sizes.
  bool Zip64 = false;
  int64_t Pos = 0;        // where the header begins
  int64_t DataStart = 0;  // where its data begins, after the name and the extra field
  // A member whose sizes wait in its descriptor, as the walk measured it: its data decoded to
  // its end, and the descriptor after it agreeing with what came out. End -1: not measured, or
  // it could not be.
  struct TDescribed {
    int64_t Packed = 0;
    int64_t Unpacked = 0;
    uint32_t Crc = 0;
    int64_t End = -1;  // after the descriptor
    bool Measured = false;
  } Described;

  uint16_t Flags() const;
  uint16_t Method() const;
  uint32_t Crc() const;
  int64_t PackedSize() const;
  int64_t UnpackedSize() const;
};

// Reads the local header at Pos with its name and extra field; false when no local header stands
// there or it is cut off by the end of the stream.
bool ReadLocalRecord(TStream32& Stream, int64_t Pos, TLocalRecord& Record);

// Where the member of Record ends when its data holds Packed bytes: after the data, or after the
// data descriptor that follows it (flag bit 3). A descriptor's signature is optional and its sizes
// are 32- or 64-bit: its length is the one after which the next record, or the end of the stream,
// stands. -1 when the member runs past the end or no length fits.
int64_t MemberEnd(TStream32& Stream, const TLocalRecord& Record, int64_t Packed);

// Whether Record's sizes wait in its descriptor: flag bit 3 with no size in the local header.
bool SizedInDescriptor(const TLocalRecord& Record);

// Measures a member with a data descriptor into Record.Described: where the local header holds
// no sizes, its data decoded to where it ends (deflate) or up to the descriptor that describes it
// (stored); then the descriptor after it (signature optional, 32- or 64-bit sizes), whose CRC and
// sizes must be those of the data, or of the local header where it holds them. False (End -1)
// for any other member, an enciphered one sized in its descriptor, or one whose data or
// descriptor does not verify.
bool MeasureDescribedMember(TStream32& Stream, TLocalRecord& Record);

// Where the walk over local headers goes on after the member of Record: after its data and its
// descriptor, by the local header's own sizes, or by the descriptor the walk measured; -1 when
// that cannot be told.
int64_t NextLocalHeader(TStream32& Stream, TLocalRecord& Record);

// The one walk over the local headers of an archive read without its directory: from Start,
// member after member, each stepped over by its own sizes, never by looking for the next
// signature, so that no member inside another member's data is taken. Visit sees each local
// header read (whole or not: Whole false for one cut off by the end of the stream) and returns
// whether the walk goes on. The result is where the walk ended: where no local header stands,
// or -1 after a member whose end cannot be told.
using TLocalVisit = std::function<bool(const TLocalRecord& Record, bool Whole)>;
int64_t WalkLocalHeaders(TStream32& Stream, int64_t Start, const TLocalVisit& Visit);

// The one check of a local header against the directory record of its entry (Central, with its
// name's bytes and its 64-bit sizes): nullptr when they agree, else what differs, as the reports
// name it. Flag bit 3 puts the CRC and the sizes after the data: the local fields then count for
// nothing, as other tools read them. A local header without a Zip64 field holds the low 32 bits
// of each size, as this engine's writer once wrote entries that packed past 4 GiB.
// Where the local header carries a Unicode Path field, the directory's must give the same name
// (CentralExtra: the directory record's extra field).
const char* LocalRecordDisagreement(const TLocalRecord& Local, const std::array<uint8_t, 46>& Central,
                                    const std::string& CentralName, std::span<const uint8_t> CentralExtra,
                                    int64_t Packed, int64_t Unpacked);

// The UTF-8 name of Info-ZIP's Unicode Path field in Extra, when the field belongs to Stored (its
// CRC-32 is that of the header's name bytes); nullopt when there is none or it names another.
std::optional<std::string> UnicodePathOf(std::span<const uint8_t> Extra, const std::string& Stored);
