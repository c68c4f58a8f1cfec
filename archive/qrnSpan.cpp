/*
 * Brings the volumes of a set spread over removable disks to the reader one at a time. DiskState
 * steers OpenNextVolume. At 0 it wants the last disk, and AskLastDisk reruns detection until an
 * end record is found. At 1 it wants the first disk, and above that the next one. CheckDisk tests
 * each disk the user offers before its file is opened for reading with writers denied. InitSpan
 * must run first: it sets Owner, the error callbacks and DiskState 0.
 */
#include "archive/qrnSpan.h"

#include "archive/qrnBase.h"
#include "archive/qrnStreams.h"
#include "archive/qrnZipRecords.h"
#include "platform/files.h"


void TDiskSpannObj::InitSpan(TZipCommon* AOwner, bool* CancelFlag, const TOnDiskError& OnDiskInDrvErr,
                             const TOnDiskError& OnDiskWriteProtectErr, const TReportErrorProc& ReportError,
                             const TRaiseErrorProc& RaiseError) {
  Owner = AOwner;
  FOnDiskInDrvErr = OnDiskInDrvErr;
  FOnDiskWriteProtectErr = OnDiskWriteProtectErr;
  FReportError = ReportError;
  FRaiseError = RaiseError;
  DiskState = 0;
  // The name is taken once here; OpenNextVolume refreshes it from Owner whenever Owner names a
  // file.
  FArchiveName = Owner ? Owner->ArchiveFile() : std::string();
  // A null CancelFlag leaves Owner's own cancel reference in place.
  if (Owner && CancelFlag) Owner->CancelRef = CancelFlag;
}

void TDiskSpannObj::Report(const std::string& ExtendedMsg, const std::string& VolumeID, int32_t Code) {
  if (FReportError) FReportError(FArchiveName, ExtendedMsg, VolumeID, Code);
}

bool TDiskSpannObj::AskLastDisk() {
  auto detect = [this] {
    // Detection is reset and run again on each pass, so a disk swapped in by the handler is read
    // afresh; the last disk is the one holding an end record.
    Owner->FArcType = atNA;
    Owner->SetArchiveFile(FArchiveName);
    return (Owner->Directory().DirectoryFlags & hfEnd) != 0;
  };
  // Detection runs before the first request, so a last disk already in the drive is taken without
  // asking. After kMaxDiskRequests requests that all fail, it reports and gives up.
  for (int32_t requests = 1; !detect(); ++requests) {
    if (requests > kMaxDiskRequests) {
      Report("0", "0", E_NOT_ACCESSIBLE);
      return false;
    }
    // Cancel starts true, so a handler must clear it to have the drive tried again; the same holds
    // for the first and next disk requests.
    bool cancel = true;
    Owner->OnGetZipLastDisk(this, cancel);
    if (cancel) return false;
  }
  // An end record found for an archive kind that detection does not know also ends the read.
  // Success moves on to asking for the first disk.
  if (!IsKnownArcType(Owner->ArcType())) return false;
  DiskState = 1;
  return true;
}

bool TDiskSpannObj::OpenNextVolume(std::unique_ptr<TStream32>& Stream) {
  Stream.reset();
  if (!Owner) return false;
  if (!Owner->ArchiveFile().empty()) FArchiveName = Owner->ArchiveFile();
  // These names are used only in the report when the handler for this state is not assigned. Every
  // state above 1 uses the next-disk event.
  const char* event = DiskState == 0 ? "OnGetZipLastDisk" : DiskState == 1 ? "OnGetZipFirstDisk" : "OnGetZipNextDisk";
  const bool assigned = DiskState == 0   ? static_cast<bool>(Owner->OnGetZipLastDisk)
                        : DiskState == 1 ? static_cast<bool>(Owner->OnGetZipFirstDisk)
                                         : static_cast<bool>(Owner->OnGetZipNextDisk);
  bool ok = false;
  if (!assigned) {
    Report(event, std::to_string(DiskState), E_EVENT_NOT_ASSIGNED);
  } else if (DiskState == 0) {
    ok = AskLastDisk();
  } else {
    // The disk in the drive is the one read last: the user is asked before each test.
    for (int32_t requests = 1;; ++requests) {
      if (requests > kMaxDiskRequests) {
        Report("0", std::to_string(DiskState), E_NOT_ACCESSIBLE);
        break;
      }
      bool cancel = true;
      if (DiskState == 1) Owner->OnGetZipFirstDisk(this, cancel);
      else Owner->OnGetZipNextDisk(this, std::to_string(DiskState), cancel);
      if (cancel) break;
      // After the first disk passes, DiskState becomes 2, so the next call passes "2" to
      // OnGetZipNextDisk.
      if (CheckDisk(EntryPosition)) {
        ok = true;
        ++DiskState;
        break;
      }
    }
  }
  if (!ok) {
    *Owner->CancelRef = true;  // refused: the run ends without a further report
    return false;
  }
  // The volume is opened anew by name after the disk change.
  auto file = std::make_unique<TFileStream32>(FArchiveName, platform::kModeReadDenyWrite);
  if (file->Handle() < 0) {
    Report("", "0", E_OPEN_ERROR);
    return false;
  }
  Owner->VolumeSize = file->Size();
  Stream = std::move(file);
  return true;
}

bool TDiskSpannObj::CheckDisk(int64_t Position) {
  // Without a disk manager no disk can be tested, so every offered disk fails.
  if (!Owner || !Owner->DiskManager) return false;
  TDiskManager& disks = *Owner->DiskManager;
  auto request = [&] {
    return disks.CheckDiskOfPath(FArchiveName, FOnDiskInDrvErr, FOnDiskWriteProtectErr, FReportError, FRaiseError,
                                 false);
  };
  // A disk that fails the manager's check, or whose file will not open, is refused.
  if (!request()) return false;
  TFileStream32 file(FArchiveName, platform::kModeReadDenyWrite);
  if (file.Handle() < 0) {
    Report("", "0", E_OPEN_ERROR);
    return false;
  }
  const TArcType kind = Owner->ArcType();
  // A disk labelled with its number is told by the label: what stands at Position may be the
  // middle of a member or of the directory, and a header there on another disk proves nothing.
  if (kind == atZipDS && disks.SpanVolumeNumber != 0) return disks.SpanVolumeNumber == DiskState;
  // When no position is given, or the file is too short to hold a 30-byte local header at
  // Position, atZipMV is taken as it is. atZipDS is taken only if a second disk check reads a
  // label number equal to DiskState, and any other kind is refused.
  if (Position < 0 || file.Size() < Position + 30) {
    if (kind == atZipDS) return request() && disks.SpanVolumeNumber == DiskState;
    return kind == atZipMV;
  }
  uint8_t sig[4] = {};
  file.Seek(Position, soBeginning);
  if (file.Read(sig, 4) != 4) return false;
  const uint32_t v = static_cast<uint32_t>(sig[0]) | static_cast<uint32_t>(sig[1]) << 8 |
                     static_cast<uint32_t>(sig[2]) << 16 | static_cast<uint32_t>(sig[3]) << 24;
  // The four bytes are read little-endian. A local header, central header or data descriptor
  // signature at Position marks the wanted disk; anything else, or a short read, refuses it.
  return v == kLocalHeaderSignature || v == kCentralHeaderSignature || v == kDataDescriptorSignature;
}
