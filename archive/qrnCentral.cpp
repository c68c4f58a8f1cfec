/*
 * Reads ZIP local and central headers at given offsets, deciphering any header that the signature
 * check reports as enciphered, and parses their extra fields for the high parts of sizes and
 * offsets. It also finds where each member ends. When the local header holds the sizes, they give
 * the end. Otherwise the member's deflated data is decoded, or its stored data is scanned, until a
 * data descriptor agrees with the measured CRC and sizes. WalkLocalHeaders chains ReadLocalRecord,
 * MeasureDescribedMember and NextLocalHeader to visit members in file order, and
 * LocalRecordDisagreement checks a local header against its central record. Failed seeks and reads
 * become false, 0 or -1 rather than exceptions.
 */
#include "archive/qrnCentral.h"

#include <algorithm>
#include <span>

#include "archive/qrnCrypt.h"
#include "archive/qrnEndian.h"
#include "archive/qrnFilters.h"
#include "archive/qrnRecordMap.h"
#include "archive/qrnStreams.h"
#include "archive/qrnZipRecords.h"

namespace {

// Bytes read into Buffer, 0 on any failure.
size_t ReadSome(TStream32& Stream, uint8_t* Buffer, size_t Count) {
  if (Count == 0) return 0;
  try {
    const int32_t got = Stream.Read(Buffer, static_cast<int32_t>(Count));
    // A negative count from Read is treated as nothing read, so callers only compare the result
    // with what they asked for.
    return got > 0 ? static_cast<size_t>(got) : 0;
  } catch (...) {
    return 0;
  }
}

// Reads the fixed part of a header of Kind at Pos into Header and deciphers it; false when no
// header of that kind stands there.
bool ReadHeaderAt(TStream32& Stream, int64_t Pos, std::span<uint8_t> Header, int32_t Kind, bool& Enciphered) {
  std::fill(Header.begin(), Header.end(), uint8_t{0});
  Enciphered = false;
  try {
    // The seek must land exactly on Pos; a stream shorter than Pos fails here instead of reading
    // from elsewhere.
    if (Pos < 0 || Stream.Seek(Pos, soBeginning) != Pos) return false;
  } catch (...) {
    return false;
  }
  if (ReadSome(Stream, Header.data(), Header.size()) != Header.size()) return false;
  // The classifier also reports whether the signature marks an enciphered header; only then is the
  // fixed part deciphered in place, before any field of it is read.
  if (TRegisterQarno::ClassifySignature(GetLE32(Header, 0), Kind, Enciphered) != Kind) return false;
  if (Enciphered) TRegisterQarno::DecipherHeader(Header, Kind);
  return true;
}

}  // namespace

int32_t ReadAt(TStream32& Stream, int64_t Pos, void* Buffer, int32_t Count) {
  if (Pos < 0 || Count <= 0) return 0;
  try {
    if (Stream.Seek(Pos, soBeginning) != Pos) return 0;
    const int32_t got = Stream.Read(Buffer, Count);
    // The result is capped at Count, so a stream reporting more than was asked for cannot make a
    // caller read past its buffer.
    return got < 0 ? 0 : std::min(got, Count);
  } catch (...) {
    return 0;
  }
}

bool ReadCentralRecord(TStream32& Stream, int64_t Pos, TCentralRecord& Record) {
  auto& h = Record.Header;
  if (!ReadHeaderAt(Stream, Pos, h, hkCentral, Record.Enciphered)) return false;
  const bool enc = Record.Enciphered;
  const uint16_t nameLen = GetLE16(h, 28);
  const uint16_t extraLen = GetLE16(h, 30);
  const uint16_t commentLen = GetLE16(h, 32);
  Record.StoredName.assign(nameLen, '\0');
  // A short name fails the record, but a short extra field or comment below is only truncated to
  // what was read.
  if (ReadSome(Stream, reinterpret_cast<uint8_t*>(Record.StoredName.data()), nameLen) != nameLen) return false;
  if (enc && nameLen > 0) TRegisterQarno::DecipherBlock(reinterpret_cast<uint8_t*>(Record.StoredName.data()), nameLen);
  Record.Extra.resize(extraLen);
  Record.Extra.resize(ReadSome(Stream, Record.Extra.data(), extraLen));
  Record.Comment.resize(commentLen);
  Record.Comment.resize(ReadSome(Stream, Record.Comment.data(), commentLen));
  Record.Sizes = TExtraSizes{GetLE32(h, 20), GetLE32(h, 24), GetLE32(h, 42)};
  // Kind 1 lets a Zip64 block widen the local header offset as well as the two sizes.
  TZipCommon::ParseExtraField(Record.Extra, Record.High, 1, Record.Sizes);
  // End is computed from the declared lengths, not the bytes read. For example, a record at 100
  // with a name of 10 bytes and no extra or comment ends at 100 plus the header size plus 10.
  Record.End = Pos + static_cast<int64_t>(h.size()) + nameLen + extraLen + commentLen;
  return true;
}

bool RecordAt(TStream32& Stream, int64_t Pos, std::initializer_list<int32_t> Kinds) {
  uint8_t b[4] = {};
  try {
    if (Pos < 0 || Stream.Seek(Pos, soBeginning) != Pos || ReadSome(Stream, b, 4) != 4) return false;
  } catch (...) {
    return false;
  }
  // True when any of Kinds matches, enciphered or not; only the 4 signature bytes are read.
  for (const int32_t kind : Kinds) {
    bool enc = false;
    if (TRegisterQarno::ClassifySignature(GetLE32(b, 0), kind, enc) == kind) return true;
  }
  return false;
}

bool MembersStandBefore(TStream32& Stream, const TRecordMap& Records, int64_t First) {
  // Only the first member is read and measured, and its end must not pass First.
  const int64_t member = First > kSplitMarkerSize ? Records.FirstLocal(First) : -1;
  TLocalRecord record;
  if (member < 0 || !ReadLocalRecord(Stream, member, record)) return false;
  const int64_t end = NextLocalHeader(Stream, record);
  return end <= First;
}

std::string DirectoryCountFault(int64_t Read, int64_t Expected, bool FullCount) {
  // Without FullCount only the low 16 bits of Read are compared, so 65537 entries read against a
  // count of 1 agree; a negative Expected means there is nothing to check.
  if (Expected < 0 || (FullCount ? Read == Expected : (Read & 0xFFFF) == Expected)) return {};
  return "the directory holds " + std::to_string(Read) + " entries where its end record counts " +
         std::to_string(Expected);
}

uint16_t TLocalRecord::Flags() const { return GetLE16(Header, 6); }
uint16_t TLocalRecord::Method() const { return GetLE16(Header, 8); }
uint32_t TLocalRecord::Crc() const { return GetLE32(Header, 14); }
int64_t TLocalRecord::PackedSize() const { return Wide(High.PackedHigh, Sizes.PackedSize); }
int64_t TLocalRecord::UnpackedSize() const { return Wide(High.UnpackedHigh, Sizes.UnpackedSize); }

bool ReadLocalRecord(TStream32& Stream, int64_t Pos, TLocalRecord& Record) {
  auto& h = Record.Header;
  Record.StoredName.clear();
  Record.Extra.clear();
  // Pos and DataStart are set before the header is read, so a record that fails still tells where
  // it was found.
  Record.Pos = Pos;
  Record.DataStart = Pos;
  Record.Described = {};
  if (!ReadHeaderAt(Stream, Pos, h, hkLocal, Record.Enciphered)) return false;
  const bool enc = Record.Enciphered;
  const uint16_t nameLen = GetLE16(h, 26);
  const uint16_t extraLen = GetLE16(h, 28);
  Record.StoredName.assign(nameLen, '\0');
  const size_t gotName = ReadSome(Stream, reinterpret_cast<uint8_t*>(Record.StoredName.data()), nameLen);
  Record.StoredName.resize(gotName);
  if (enc && gotName > 0) TRegisterQarno::DecipherBlock(reinterpret_cast<uint8_t*>(Record.StoredName.data()), static_cast<int32_t>(gotName));
  Record.Extra.resize(extraLen);
  // The extra field is not read after a short name, so the record reports failure.
  Record.Extra.resize(gotName == nameLen ? ReadSome(Stream, Record.Extra.data(), extraLen) : 0);
  Record.Sizes = TExtraSizes{GetLE32(h, 18), GetLE32(h, 22), 0};
  TZipCommon::ParseExtraField(Record.Extra, Record.High, 0, Record.Sizes);
  // Only the standard Zip64 tag marks the record as Zip64; the other tag still fills High but
  // leaves this false.
  Record.Zip64 = Record.High.Tag == kStandardZip64ExtraTag;
  Record.DataStart = Pos + static_cast<int64_t>(h.size()) + nameLen + extraLen;
  return gotName == nameLen && Record.Extra.size() == extraLen;
}

int64_t MemberEnd(TStream32& Stream, const TLocalRecord& Record, int64_t Packed) {
  int64_t size = 0;
  try {
    size = Stream.Size();
  } catch (...) {
    return -1;
  }
  // The check is written as a subtraction, so DataStart plus Packed cannot overflow before it is
  // compared with the stream size.
  if (Packed < 0 || Record.DataStart > size || Packed > size - Record.DataStart) return -1;
  const int64_t end = Record.DataStart + Packed;
  if ((Record.Flags() & kFlagDataDescriptor) == 0) return end;
  uint8_t b[4] = {};
  bool signature = false;
  try {
    signature = Stream.Seek(end, soBeginning) == end && ReadSome(Stream, b, 4) == 4 &&
                GetLE32(b, 0) == kDataDescriptorSignature;
  } catch (...) {
    signature = false;
  }
  // A descriptor is an optional 4-byte signature, a 4-byte CRC and two 4-byte sizes, with 8 bytes
  // more when the sizes are 8 bytes each. With a signature on a non-Zip64 member, 16 is tried and
  // then 24. Either length must end exactly at the stream end or at a local, central or end
  // record.
  const int64_t narrow = (signature ? 4 : 0) + 12;
  const int64_t broad = narrow + 8;
  for (const int64_t length : {Record.Zip64 ? broad : narrow, Record.Zip64 ? narrow : broad}) {
    const int64_t next = end + length;
    if (next == size || (next < size && RecordAt(Stream, next, {hkLocal, hkCentral, hkEnd}))) return next;
  }
  return -1;
}

bool SizedInDescriptor(const TLocalRecord& Record) {
  // The sizes wait in the descriptor only when the flag is set and the local header's packed size
  // is 0.
  return (Record.Flags() & kFlagDataDescriptor) != 0 && Record.PackedSize() == 0;
}

namespace {

// Whether the descriptor at End (Bytes read there) gives the member's measured CRC and sizes;
// sets where it ends.
bool DescriptorAgrees(const uint8_t* Bytes, size_t Got, int64_t End, int64_t Size, TLocalRecord& Record) {
  auto& d = Record.Described;
  // The width that matches the Zip64 flag is tried first. A descriptor counts only if its CRC and
  // both sizes equal the measured ones and it ends within the stream.
  for (const bool wide : {Record.Zip64, !Record.Zip64}) {
    const auto descriptor = TDataDescriptor::Decode(Bytes, Got, wide);
    if (!descriptor || descriptor->Crc32 != d.Crc || descriptor->PackedSize != static_cast<uint64_t>(d.Packed) ||
        descriptor->UnpackedSize != static_cast<uint64_t>(d.Unpacked))
      continue;
    const int64_t next = End + static_cast<int64_t>(descriptor->EncodedSize());
    if (next > Size) continue;
    d.End = next;
    return true;
  }
  return false;
}

// The stream's size, -1 when it cannot be had.
int64_t SizeOf(TStream32& Stream) {
  try {
    return Stream.Size();
  } catch (...) {
    return -1;
  }
}

// Deflated data: decoded to the end of its stream.
bool MeasureDeflated(TStream32& Stream, TLocalRecord& Record, int64_t Size) {
  auto& d = Record.Described;
  try {
    if (Stream.Seek(Record.DataStart, soBeginning) != Record.DataStart) return false;
    TDecompressStream inflater(&Stream, -15);
    std::vector<uint8_t> out(32768);
    uint32_t crc = 0xFFFFFFFFu;
    while (!inflater.State.EndOfStream) {
      const int32_t rc = inflater.Read(out.data(), static_cast<int32_t>(out.size()));
      const int64_t produced = static_cast<int64_t>(out.size()) - inflater.OutputSpaceLeft();
      // A read that produces nothing before the stream's end fails the measure, so the loop cannot
      // spin forever.
      if (rc < 0 || (produced == 0 && !inflater.State.EndOfStream)) return false;
      Crc32Update(out.data(), static_cast<size_t>(produced), crc);
      d.Unpacked += produced;
    }
    // The packed size is the input the inflater used, so the descriptor is looked for straight
    // after the compressed bytes.
    d.Packed = static_cast<int64_t>(inflater.TotalIn());
    d.Crc = crc ^ 0xFFFFFFFFu;
  } catch (...) {
    return false;
  }
  // 24 bytes hold the widest descriptor: signature, CRC and two 8-byte sizes.
  uint8_t b[24] = {};
  const int64_t end = Record.DataStart + d.Packed;
  return DescriptorAgrees(b, static_cast<size_t>(ReadAt(Stream, end, b, sizeof b)), end, Size, Record);
}

// Stored data has no end of its own: the first descriptor signature after it that gives the
// bytes before it as the member's, CRC and sizes, ends it.
bool MeasureStored(TStream32& Stream, TLocalRecord& Record, int64_t Size) {
  auto& d = Record.Described;
  constexpr size_t kBlock = 65536, kLook = 24;
  // Each read takes kLook bytes past the block, so a signature near the block's end can be decoded
  // whole, while only the first kBlock positions are scanned per block.
  std::vector<uint8_t> block(kBlock + kLook);
  uint32_t crc = 0xFFFFFFFFu;  // of the data before the block
  for (int64_t base = Record.DataStart; base < Size; base += kBlock) {
    const size_t got = static_cast<size_t>(ReadAt(Stream, base, block.data(), static_cast<int32_t>(block.size())));
    if (got < 4) return false;
    const size_t here = std::min(got, kBlock);
    for (size_t i = 0; i < here; ++i) {
      if (block[i] != 'P' || i + 4 > got || GetLE32(block, i) != kDataDescriptorSignature) continue;
      // The running CRC is copied and extended over the bytes before the candidate. Stored data
      // has equal sizes: a signature at offset 100 of the first block gives 100 for both.
      uint32_t upTo = crc;
      Crc32Update(block.data(), i, upTo);
      d.Crc = upTo ^ 0xFFFFFFFFu;
      d.Packed = d.Unpacked = base + static_cast<int64_t>(i) - Record.DataStart;
      uint8_t b[kLook] = {};
      const int64_t at = base + static_cast<int64_t>(i);
      // A candidate that does not agree is skipped, because stored data may itself contain the
      // signature bytes.
      if (DescriptorAgrees(b, static_cast<size_t>(ReadAt(Stream, at, b, sizeof b)), at, Size, Record)) return true;
    }
    Crc32Update(block.data(), here, crc);
  }
  return false;
}

}  // namespace

bool MeasureDescribedMember(TStream32& Stream, TLocalRecord& Record) {
  auto& d = Record.Described;
  // Measured is set at once, so NextLocalHeader does not measure again even when measuring fails.
  d = {.Measured = true};
  if ((Record.Flags() & kFlagDataDescriptor) == 0) return false;
  const int64_t size = SizeOf(Stream);
  if (size < 0) return false;
  bool measured = false;
  if (!SizedInDescriptor(Record)) {
    // The sizes stand in the local header as well (a writer to a pipe that could seek back
    // over a stored member): the CRC is the descriptor's that gives them.
    d.Packed = Record.PackedSize();
    d.Unpacked = Record.UnpackedSize();
    const int64_t end = Record.DataStart + d.Packed;
    uint8_t b[24] = {};
    // The descriptor is read only when the header's packed size fits inside the stream.
    const size_t got = d.Packed <= size - Record.DataStart ? static_cast<size_t>(ReadAt(Stream, end, b, sizeof b)) : 0;
    for (const bool wide : {Record.Zip64, !Record.Zip64}) {
      const auto descriptor = TDataDescriptor::Decode(b, got, wide);
      // The CRC is taken from the descriptor before DescriptorAgrees compares against it, so only
      // the header's sizes and the descriptor's place are checked.
      if (descriptor) d.Crc = descriptor->Crc32;
      if (descriptor && DescriptorAgrees(b, got, end, size, Record)) {
        measured = true;
        break;
      }
    }
  } else if ((Record.Flags() & kFlagEncrypted) == 0) {
    // Encrypted members, and methods other than 0 and 8, are not measured, and their end stays
    // unknown.
    measured = Record.Method() == 8   ? MeasureDeflated(Stream, Record, size)
               : Record.Method() == 0 ? MeasureStored(Stream, Record, size)
                                      : false;
  }
  // A failed measure leaves no partial CRC or sizes behind.
  if (!measured) d = {.Measured = true};
  return measured;
}

int64_t WalkLocalHeaders(TStream32& Stream, int64_t Start, const TLocalVisit& Visit) {
  const int64_t size = SizeOf(Stream);
  if (size < 0) return Start;
  int64_t pos = Start;
  TLocalRecord record;
  // The walk stops at a negative position (an unknown member end), at the stream's end, or where
  // no local signature stands.
  while (pos >= 0 && pos < size && RecordAt(Stream, pos, {hkLocal})) {
    const bool whole = ReadLocalRecord(Stream, pos, record);
    // Members with a descriptor are measured before Visit sees them, so the visitor gets their CRC
    // and sizes. A refused or incomplete record returns its own position.
    if (whole && (record.Flags() & kFlagDataDescriptor) != 0) MeasureDescribedMember(Stream, record);
    if (!Visit(record, whole) || !whole) return pos;
    pos = NextLocalHeader(Stream, record);
  }
  return pos;
}

int64_t NextLocalHeader(TStream32& Stream, TLocalRecord& Record) {
  // The sizes of a member with a descriptor wait after its data when the local header holds
  // none: its end, and every member after it, is out of reach.
  if (SizedInDescriptor(Record)) {
    // The measure is cached in Described, so a member is measured at most once through here.
    if (!Record.Described.Measured) MeasureDescribedMember(Stream, Record);
    return Record.Described.End;
  }
  return MemberEnd(Stream, Record, Record.PackedSize());
}

std::optional<std::string> UnicodePathOf(std::span<const uint8_t> Extra, const std::string& Stored) {
  for (size_t at = 0; at + 4 <= Extra.size();) {
    const uint16_t tag = GetLE16(Extra, at);
    const size_t size = GetLE16(Extra, at + 2);
    if (size > Extra.size() - at - 4) break;
    // The block holds a version byte that must be 1, the CRC-32 of the header's name and then the
    // name, so it must be longer than 5 bytes.
    if (tag == kUnicodePathExtraTag && size > 5 && Extra[at + 4] == 1) {
      uint32_t crc = 0xFFFFFFFFu;
      Crc32Update(Stored.data(), Stored.size(), crc);
      // A CRC mismatch ends the search at once: a later Unicode Path block in the same field is
      // not looked at.
      if ((crc ^ 0xFFFFFFFFu) != GetLE32(Extra, at + 5)) return std::nullopt;
      const auto name = Extra.subspan(at + 9, size - 5);
      return std::string(name.begin(), name.end());
    }
    at += 4 + size;
  }
  return std::nullopt;
}

const char* LocalRecordDisagreement(const TLocalRecord& Local, const std::array<uint8_t, 46>& Central,
                                    const std::string& CentralName, std::span<const uint8_t> CentralExtra,
                                    int64_t Packed, int64_t Unpacked) {
  if (Local.StoredName != CentralName) return "its local header names another file";
  // The name a reader shows comes from the Unicode Path field where one fits: one damaged copy
  // of it would put the file under another name, which the other copy tells.
  if (HasExtraBlock(Local.Extra.data(), Local.Extra.size(), {kUnicodePathExtraTag}) &&
      UnicodePathOf(Local.Extra, Local.StoredName) != UnicodePathOf(CentralExtra, CentralName))
    return "its local header names another file";
  if (Local.Method() != GetLE16(Central, 10)) return "its local header gives another method";
  // The flag tells how the name's bytes are to be read: where the two headers differ, the name
  // that comes out is not the one stored.
  if (((Local.Flags() ^ GetLE16(Central, 8)) & kFlagUtf8) != 0) return "its local header codes its name otherwise";
  // With a descriptor in either header, the local CRC and sizes may be zero, so they are not
  // compared.
  if (((Local.Flags() | GetLE16(Central, 8)) & kFlagDataDescriptor) != 0) return nullptr;
  // A local CRC of 0 defers to the directory's.
  const uint32_t localCrc = Local.Crc();
  // The central field at offset 20 is the compressed size in the ZIP central header; a zero local
  // CRC is excused only when that size is nonzero.
  if (localCrc != GetLE32(Central, 16) && !(localCrc == 0 && GetLE32(Central, 20) != 0))
    return "its local header gives another CRC";
  // Without any Zip64-type block only the low 32 bits are compared, so 4 GiB plus 1 and 1 agree.
  const bool wide = Local.High.Tag != 0;
  auto same = [wide](int64_t LocalSize, int64_t CentralSize) {
    return wide ? LocalSize == CentralSize : static_cast<uint32_t>(LocalSize) == static_cast<uint32_t>(CentralSize);
  };
  if (!same(Local.PackedSize(), Packed) || !same(Local.UnpackedSize(), Unpacked)) return "its local header gives other sizes";
  return nullptr;
}
