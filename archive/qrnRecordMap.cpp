/*
 * Finds where zip record signatures stand in a file and answers range questions about them. The
 * first question runs Scan, which reads the first and the last kRecordReach bytes of the file and
 * appends the position and value of each listed signature it meets, in file order. Find
 * binary-searches that sorted list and walks forward from there. ReadFrom only rebinds the stream,
 * and it drops the list when the file's size has changed so that the next question scans again.
 */
#include "archive/qrnRecordMap.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "archive/qrnCentral.h"
#include "archive/qrnEndian.h"
#include "archive/qrnStreams.h"
#include "archive/qrnZipRecords.h"

namespace {

// The signatures the scan keeps; any other four bytes that begin with 'P' are passed over.
constexpr std::array kMapped = {kLocalHeaderSignature,       kLocalHeaderSignatureEnciphered,
                                kCentralHeaderSignature,     kCentralHeaderSignatureEnciphered,
                                kEndRecordSignature,         kEndRecordSignatureEnciphered,
                                kLargeEndRecordSignature,    kLargeEndRecordSignatureEnciphered,
                                kZip64EndRecordSignature,    kZip64LocatorSignature,
                                kDataDescriptorSignature,    kDigitalSignatureSignature};

}  // namespace

namespace {

// A stream whose size cannot be read counts as empty, so its scan maps nothing.
int64_t SizeOf(TStream32& Stream) {
  try {
    return Stream.Size();
  } catch (...) {
    return 0;
  }
}

}  // namespace

void TRecordMap::ReadFrom(TStream32& Stream) {
  FStream = &Stream;
  // A map scanned before keeps its records when the new stream reports the same size.
  if (FScanned && SizeOf(Stream) != FSize) {
    FScanned = false;
    FRecords.clear();
  }
}

void TRecordMap::Scan() const {
  FScanned = true;
  const int64_t size = FSize = SizeOf(*FStream);
  // The start of the file, and its end where the start does not reach it. A signature is
  // mapped where its first byte lies in a part and its four bytes in the file.
  const int64_t front = std::min(size, kRecordReach);
  // For a 1.5 MiB file, front and back are both 1 MiB, so the two parts cover it once. For a 3 MiB
  // file they are 1 and 2 MiB, and the middle MiB is never read.
  const int64_t back = std::max(front, size - kRecordReach);
  std::vector<uint8_t> bytes;
  for (const auto& [start, stop] : {std::pair{int64_t{0}, front}, std::pair{back, size}}) {
    if (stop <= start) continue;
    // Up to three bytes past stop are read, as far as the file has them, so a signature whose
    // first byte is the part's last can still be read whole.
    bytes.assign(static_cast<size_t>(std::min(size, stop + 3) - start), 0);
    const int32_t got = ReadAt(*FStream, start, bytes.data(), static_cast<int32_t>(bytes.size()));
    const std::span<const uint8_t> read(bytes.data(), static_cast<size_t>(std::max(got, 0)));
    for (size_t i = 0; i + 4 <= read.size() && start + static_cast<int64_t>(i) < stop; ++i) {
      // This is a cheap test on the first byte before the signature is looked up, so only
      // signatures whose first byte is 'P' can be mapped.
      if (read[i] != 'P') continue;
      const uint32_t sig = GetLE32(read, i);
      if (std::find(kMapped.begin(), kMapped.end(), sig) != kMapped.end())
        FRecords.emplace_back(start + static_cast<int64_t>(i), sig);
    }
  }
}

std::vector<int64_t> TRecordMap::Find(int64_t From, int64_t Until, std::initializer_list<uint32_t> Signatures,
                                      size_t Most) const {
  if (!FScanned) Scan();
  std::vector<int64_t> found;
  // Signature 0 sorts before any other at the same position, so this lands on the first record at
  // or after From. It relies on FRecords staying in file order.
  auto it = std::lower_bound(FRecords.begin(), FRecords.end(), std::pair{From, uint32_t{0}});
  // The walk stops at the first record whose signature runs past Until, since every later record
  // lies further on. It also stops once Most positions are found.
  for (; it != FRecords.end() && it->first + 4 <= Until && found.size() < Most; ++it)
    if (std::find(Signatures.begin(), Signatures.end(), it->second) != Signatures.end()) found.push_back(it->first);
  return found;
}

std::vector<int64_t> TRecordMap::All(int64_t From, int64_t Until, std::initializer_list<uint32_t> Signatures) const {
  return Find(From, Until, Signatures, SIZE_MAX);
}

int64_t TRecordMap::First(int64_t From, int64_t Until, std::initializer_list<uint32_t> Signatures) const {
  const std::vector<int64_t> found = Find(From, Until, Signatures, 1);
  return found.empty() ? -1 : found.front();
}

int64_t TRecordMap::FirstLocal(int64_t Until) const {
  return First(0, Until, {kLocalHeaderSignature, kLocalHeaderSignatureEnciphered});
}
