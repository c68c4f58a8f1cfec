#pragma once
// The records of a zip file as their signatures show them: every local header, directory
// record, end record, Zip64 record and data descriptor, plain and enciphered, that stands in the
// part of the file one scan reads. Every search for the records around an archive asks this map,
// so that detection, the reader and an update see the same records within the same bound.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class TStream32;

// The one bound of the searches for records: the scan reads this far from the start of a file
// and this far before its end (all of a file up to twice as long), and a look back from a
// position for a member whose data could hold it reaches as far.
inline constexpr int64_t kRecordReach = int64_t{1} << 20;

class TRecordMap {
 public:
  // Nothing is read before the first question: a sound archive asks none.
  explicit TRecordMap(TStream32& Stream) : FStream(&Stream) {}
  // Asked through Stream, which reads the same file as the one the map was made for: a map not
  // yet scanned scans it, one scanned from a file of another size is scanned again.
  void ReadFrom(TStream32& Stream);

  // The records of one of Signatures whose four signature bytes lie in [From, Until), in file
  // order; First gives the first of them, -1 when none is mapped there.
  std::vector<int64_t> All(int64_t From, int64_t Until, std::initializer_list<uint32_t> Signatures) const;
  int64_t First(int64_t From, int64_t Until, std::initializer_list<uint32_t> Signatures) const;
  // The first local header, plain or enciphered, whose signature ends before Until; -1 when none.
  int64_t FirstLocal(int64_t Until) const;

 private:
  void Scan() const;
  // At most Most of those records.
  std::vector<int64_t> Find(int64_t From, int64_t Until, std::initializer_list<uint32_t> Signatures, size_t Most) const;

  TStream32* FStream;
  mutable bool FScanned = false;
  mutable int64_t FSize = 0;
  // Position and signature of each record, in file order.
  mutable std::vector<std::pair<int64_t, uint32_t>> FRecords;
};
