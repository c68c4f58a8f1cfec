/*
 * Supplies the shared runtime of the archive components: a code-to-text lookup for errors, a
 * pausable tick-count timer, and TZipCommon's error reporting, progress, temporary-folder handling
 * and final placement of a finished archive. ReportError only notifies OnError. RaiseError
 * notifies and then throws unless the run is cancelled. Both keep Timer paused while the handler
 * runs. Progress flows from DoProgress through ProgressHook to FireProgress and then OnProgress.
 * MoveTempFile renames the temporary file when it shares a device with the target; otherwise
 * CopyOverFinal copies into a staging file beside the target and renames that over it, with
 * TempFileGuard deleting the staging file on any exit before Commit.
 */
#include "archive/qrnBase.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "archive/qrnStreams.h"
#include "platform/files.h"
#include "platform/hooks.h"

namespace {

// The table is built once, on the first call, as a function-local static; two codes share the text
// "Nothing to do".
const std::map<int32_t, const char*>& messageTable() {
  static const std::map<int32_t, const char*> table = {
      {25114, "Bad file header"},
      {25116, "Bad block"},
      {25136, "Error writing to file"},
      {25137, "Error reading file"},
      {25138, "Error closing file"},
      {25151, "File fails CRC check"},
      {25154, "Error writing spanned-disk label"},
      {25158, "Invalid directory"},
      {25160, "Disk full"},
      {25170, "is not accessible"},
      {25171, "disk is write protected"},
      {25192, "File not found"},
      {25235, "Error opening file"},
      {25239, "Not stored, holds no file data"},
      {25244, "Invalid or unsupported archive type for this operation"},
      {25253, "Out of memory"},
      {25268, "Nothing to do"},
      {25270, "Required event not assigned"},
      {25271, "Required property not assigned"},
      {25293, "Ambiguous Shannon-Fano decode tree encountered"},
      {25299, "Stack overflow"},
      {25326, "Unsupported compression method"},
      {25443, "User canceled"},
      {26517, "Invalid password"},
      {26859, "Nothing to do"},
      {26899, "Directory does not exist... Create?"},
  };
  return table;
}

// Returns the folder part including its trailing slash, e.g. "/a/b.zip" gives "/a/", "/b" gives
// "/" and "b.zip" gives "./", so files made there land beside the final name.
std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

// Removes a temporary file unless it was committed.
class TempFileGuard {
 public:
  // The destructor deletes the named file unless Commit emptied the name, so any exception between
  // construction and Commit removes the file.
  explicit TempFileGuard(std::string name) : FName(std::move(name)) {}
  ~TempFileGuard() {
    if (!FName.empty()) platform::DeleteFile(FName);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void Commit() { FName.clear(); }

 private:
  std::string FName;
};

// Reopens the file by name to flush it. The close is attempted even when the flush failed, and
// true comes back only when both succeed.
bool flushFile(const std::string& name) {
  int fd = platform::OpenFile(name, 0);
  if (fd < 0) return false;
  bool ok = platform::FlushFile(fd);
  return platform::CloseFile(fd) && ok;
}

}  // namespace

// A code missing from the table still gets a text, e.g. 12 gives "Error 12".
std::string ErrorMessage(int32_t Code) {
  const auto& table = messageTable();
  auto it = table.find(Code);
  if (it != table.end()) return it->second;
  return "Error " + std::to_string(Code);
}

// It reads the last system error, so it must be called straight after the failing write.
int32_t WriteFailureCode() { return platform::LastErrorIsDiskFull() ? E_DISK_FULL : E_WRITE_ERROR; }

std::string ModeNotSetMessage(int Error) {
  return std::string("its permissions could not be set: ") + std::strerror(Error);
}

// --- TqrnTimer ---------------------------------------------------------------------------

TqrnTimer::TqrnTimer() : TickSource(&platform::TickCount) {}

// Clearing the pause depth keeps unmatched Pause calls from an earlier run from carrying over.
void TqrnTimer::Start() {
  ElapsedTime = 0;
  StartTick = TickSource();
  PauseTick = 0;
  FPauseDepth = 0;
  FRunning = true;
}

void TqrnTimer::Stop() {
  if (!FRunning) return;
  EndTick = TickSource();
  uint32_t span = EndTick - StartTick;  // unsigned: a wrap of the tick count is harmless
  // A pause still open at the stop is subtracted. Example: start 1000, pause at 3000, stop at 5000
  // gives 4000 minus 2000, so 2000 ms becomes 2.0 s.
  if (FPauseDepth > 0) span -= EndTick - PauseTick;
  ElapsedTime = static_cast<float>(span) / 1000.0f;
  StartTick = 0;
  PauseTick = 0;
  FPauseDepth = 0;
  FRunning = false;
}

void TqrnTimer::Pause() {
  if (!FRunning) return;
  // Only the outermost Pause records PauseTick; nested calls only deepen the count.
  if (FPauseDepth++ == 0) PauseTick = TickSource();
}

void TqrnTimer::Resume() {
  if (!FRunning || FPauseDepth == 0) return;
  if (--FPauseDepth == 0) {
    // StartTick moves forward by the paused length. Example: start 1000, pause 3000, resume 4500
    // gives StartTick 2500. A stop at 6500 then measures 4000 ms, which is exactly the two running
    // stretches of 2000 each.
    StartTick = TickSource() - PauseTick + StartTick;
    PauseTick = 0;
  }
}

// --- TZipCommon --------------------------------------------------------------------------

TZipCommon::TZipCommon() : DiskManager(std::make_unique<TDiskManager>()) {
  // The hooks call the virtual methods through this, so derived overrides are reached; the lambdas
  // capture this, so they must not outlive the component.
  WriteHook = [this](TStream32* Output, uint8_t* Buffer, int32_t CrcFlag, int32_t Count, int32_t CrcMode,
                     bool Cipher) { return WriteEncrypted(Output, Buffer, CrcFlag, Count, CrcMode, Cipher); };
  OutputHook = [this](TStream32* Output, uint8_t* Buffer, int32_t CrcFlag, int32_t Count, int32_t CrcMode,
                      bool Cipher) { return WriteDecrypted(Output, Buffer, CrcFlag, Count, CrcMode, Cipher); };
  ReadHook = [this](TStream32& Stream, int32_t Count, int32_t CrcMode, bool Decipher, uint8_t* Buffer) {
    return ReadBlock(Stream, Count, CrcMode, Decipher, Buffer);
  };
  ProgressHook = [this](uint8_t ByFile, uint8_t ByArchive) { FireProgress(ByFile, ByArchive); };
}

TZipCommon::~TZipCommon() = default;

// Reads through CancelRef, which may point at a flag other than Canceled.
bool TZipCommon::GetCancel() { return *CancelRef; }

void TZipCommon::SetCancel(bool Value) {
  *CancelRef = Value;
  // The flag is set first, so ReportError itself also reports the cancel code.
  if (Value) ReportError(FArchiveFile, FCurrentFileName, "0", E_USER_CANCELED);
}

TDateTime TZipCommon::DosDateTimeToDateTime(uint32_t Value) {
  try {
    // Zero is replaced by kDefaultDosDateTime before conversion, and any exception yields
    // kFallbackDateTime, so this never throws.
    return ::DosDateTimeToDateTime(Value == 0 ? kDefaultDosDateTime : Value);
  } catch (...) {
    return kFallbackDateTime;
  }
}

void TZipCommon::RaiseError(TExceptionClass ExceptionClass, const std::string& FileName,
                            const std::string& ExtendedMsg, const std::string& VolumeID, int32_t ECode) {
  // The guard keeps the timer paused during the handler and resumes it even when the throw leaves
  // the method.
  TTimerPause pause(Timer);
  // Once cancelled, every code is reported as the cancel code.
  if (GetCancel()) ECode = E_USER_CANCELED;
  if (OnError) OnError(this, FileName, ExtendedMsg, VolumeID, ECode);
  // A cancelled run unwinds through its normal returns: the caller finds the flag set.
  if (!GetCancel()) (ExceptionClass ? ExceptionClass : &Throw_E_RAISE)(ErrorMessage(ECode));
}

void TZipCommon::ReportError(const std::string& FileName, const std::string& ExtendedMsg, const std::string& VolumeID,
                             int32_t ECode) {
  TTimerPause pause(Timer);
  if (GetCancel()) ECode = E_USER_CANCELED;
  if (OnError) OnError(this, FileName, ExtendedMsg, VolumeID, ECode);
}

// The archive percentage depends on BytesLeft, so callers must keep BytesLeft current alongside
// the totals they pass.
void TZipCommon::DoProgress(int64_t ArchiveBytes, int64_t FileBytes, int64_t FilePosition) {
  try {
    ProgressByFile = Percent(FileBytes, FilePosition);
    ProgressByArchive = Percent(ArchiveBytes, ArchiveBytes - BytesLeft);
    if (ProgressHook) ProgressHook(ProgressByFile, ProgressByArchive);
  } catch (...) {
    // Progress is advisory: a failing handler must not break the run.
  }
}

void TZipCommon::FireProgress(uint8_t ByFile, uint8_t ByArchive) {
  // Messages are pumped before the event so the interface keeps responding during long operations.
  platform::ProcessMessages();
  if (OnProgress) OnProgress(this, ByFile, ByArchive);
}

namespace {
// A sender that is not a TStream32 reports position 0.
int64_t positionOf(TObject* Stream) {
  auto* s = dynamic_cast<TStream32*>(Stream);
  return s ? s->Position() : 0;
}
}  // namespace

void TZipCommon::ReportStreamProgress(TObject* Stream) {
  if (OnProgress) DoProgress(ArchiveTotal, FileTotal, positionOf(Stream));
}

void TZipCommon::ReportTempMoveProgress(TObject* Stream) {
  if (OnTmpFileProgress) DoProgress(ArchiveTotal, FileTotal, positionOf(Stream));
}

// daSysDate stamps the current local time, daMaxFileDate uses the component's MaxFileDate, and any
// other setting keeps the file's own date.
uint32_t TZipCommon::GetFileDate(uint32_t FileDate) {
  switch (FDateAttribute) {
    case daSysDate: return platform::UnixTimeToLocalDosTime(static_cast<int64_t>(std::time(nullptr)));
    case daMaxFileDate: return MaxFileDate;
    default: return FileDate;
  }
}

std::string TZipCommon::GetTempDir() {
  // An unset or vanished folder is replaced by the system temporary path, and that replacement is
  // cached in FTempDir.
  if (FTempDir.empty() || !DirExists(FTempDir)) FTempDir = SystemTempPath();
  return FTempDir;
}

void TZipCommon::SetTempDir(const std::string& Value) {
  // While loading, the value is stored without checks or dialogs.
  if (Loading) {
    FTempDir = Value;
    return;
  }
  std::string dir = Value.empty() ? SystemTempPath() : AddSlash(Value);
  if (!DirExists(dir)) {
    // Asks the user whether the missing folder should be created.
    int answer = platform::MessageBox(dir + "\n\n" + ErrorMessage(E_CREATE_DIR_QUESTION), "Подтверждение",
                                      platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer == platform::IDYES) {
      ForceDirectories(dir);
    } else {
      dir.clear();
    }
  }
  // A refusal or a failed creation falls back to the system temporary path.
  if (dir.empty() || !DirExists(dir)) dir = SystemTempPath();
  FTempDir = dir;
}

std::string TZipCommon::MakeTempFileName(const std::string& Folder) {
  // Falls back to the system temporary path, and creates even that when it is missing.
  std::string dir = DirExists(Folder) ? Folder : SystemTempPath();
  if (!DirExists(dir)) ForceDirectories(dir);
  // A killed run never removes the archive it was building here; a live run's claim keeps its own.
  platform::RemoveTempLeftovers(dir, "qrn");
  return platform::MakeTempFile(dir, "qrn");
}

void TZipCommon::RaiseWriteError() { RaiseError(&Throw_E_RAISE, FCurrentFileName, "", "0", E_WRITE_ERROR); }

bool TZipCommon::SetPublishedMode(const std::string& File, const std::string& Name, int32_t Code) {
  // On failure the system error is reported against Name with Code, and false is returned.
  if (platform::SetPublishedMode(File, Name)) return true;
  ReportModeNotSet(Name, platform::LastError(), Code);
  return false;
}

void TZipCommon::ReportModeNotSet(const std::string& Name, int Error, int32_t Code) {
  ReportError(Name, ModeNotSetMessage(Error), "0", Code);
}

// An archive that cannot take the old one's permissions is still the run's sound backup: it goes
// in place, and the report says that it kept those of a temporary file (its owner's alone). It is
// reported once it has the name: after a refused rename the copy that follows gets its own mode.
bool TZipCommon::RenameIntoPlace(const std::string& File, const std::string& FinalName) {
  // The mode is tried and its error captured before the rename, because the rename overwrites the
  // last system error.
  const bool moded = platform::SetPublishedMode(File, FinalName);
  const int modeError = platform::LastError();
  if (!platform::RenameFile(File, FinalName)) return false;
  if (!moded) ReportModeNotSet(FinalName, modeError, E_WRITE_ERROR);
  return true;
}

void TZipCommon::FireTmpFileMoveBegin(const std::string& Archive, const std::string& TempFileName, TObject* Sender) {
  if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(Sender ? Sender : this, Archive, TempFileName);
}

void TZipCommon::FireTmpFileMoveEnd(TObject* Sender) {
  if (OnTmpFileMoveEnd) OnTmpFileMoveEnd(Sender ? Sender : this);
}

// The old archive is the user's last good backup: it is replaced only by a rename of a complete,
// flushed file, never deleted or truncated first.
void TZipCommon::MoveTempFile(TStream32* Source, const std::string& FinalName, int64_t Size, bool SameDrive,
                              const std::string& TempName) {
  // The rename path is taken only when the temporary file exists and its device, known as
  // non-negative, equals that of the target's folder.
  bool sameFileSystem = !TempName.empty() && platform::FileExists(TempName) &&
                        platform::DeviceOf(TempName) >= 0 &&
                        platform::DeviceOf(TempName) == platform::DeviceOf(folderOf(FinalName));
  if (sameFileSystem) {
    // The file is flushed before the rename so that a complete file takes the name. FailMove never
    // returns.
    if (!flushFile(TempName)) FailMove(FinalName);
    if (RenameIntoPlace(TempName, FinalName)) return;
    // One device can still span two mounts (bind mounts): fall back to copying.
    if (platform::LastError() != EXDEV) FailMove(FinalName);
  }
  // The caller closes Source before a same-drive move; then the copy reads the file itself.
  if (Source && !SameDrive) {
    // Copies from the still-open Source; otherwise the temporary file is reopened by name,
    // read-only.
    CopyOverFinal(*Source, FinalName, Size);
    return;
  }
  TFileStream32 input(TempName, platform::kModeReadDenyWrite);
  // Throws when the temporary file cannot be reopened.
  if (input.Handle() < 0) Throw_EFOpenError(ErrorMessage(E_OPEN_ERROR));
  CopyOverFinal(input, FinalName, Size);
}

void TZipCommon::RaiseOutputWriteError(const std::string& File) {
  // The error is captured first because the OnError handler may change it. With a full disk the
  // first RaiseError throws; when cancelled both calls return, and the last line throws the cancel
  // text, so the method never returns.
  const int error = platform::LastError();
  if (platform::LastErrorIsDiskFull()) RaiseError(&Throw_E_RAISE, OutputPlace(), "", "0", E_DISK_FULL);
  RaiseError(&Throw_E_RAISE, File, error != 0 ? std::strerror(error) : "", "0", E_WRITE_ERROR);
  Throw_E_RAISE(ErrorMessage(E_USER_CANCELED));
}

void TZipCommon::FailStaging(const std::string& FinalName) {
  // The last error is saved and restored around ReportError, so the handler cannot alter what
  // callers see before the throw.
  const int error = platform::LastError();
  ReportError(FinalName, error != 0 ? std::strerror(error) : "", "0", WriteFailureCode());
  platform::SetLastError(error);
  Throw_EFOpenError(ErrorMessage(E_OPEN_ERROR));
}

void TZipCommon::FailMove(const std::string& FinalName) {
  // The archive's own folder: a full disk there is the archive's, and any other refusal (a
  // folder the user may not write into) is told with its reason.
  const int error = platform::LastError();
  // A full disk gets no extended text, since its code already says so.
  RaiseError(&Throw_E_RAISE, FinalName, error != 0 && !platform::LastErrorIsDiskFull() ? std::strerror(error) : "",
             "0", WriteFailureCode());
  // Cancelled: RaiseError reported 25443 and raised nothing, but the move still did not happen.
  Throw_E_RAISE(ErrorMessage(E_USER_CANCELED));
}

void TZipCommon::CopyOverFinal(TStream32& Source, const std::string& FinalName, int64_t Size, std::string Staging) {
  // The staging file is made in the target's folder so that the final rename stays on one device.
  if (Staging.empty()) Staging = platform::MakeTempFile(folderOf(FinalName), "qrn");
  if (Staging.empty()) FailStaging(FinalName);
  // From here until Commit, any throw deletes the staging file.
  TempFileGuard guard(Staging);
  {
    // Scoped so that the output is closed before the rename.
    TFileStream32 output(Staging, platform::kModeCreate);
    if (output.Handle() < 0) FailStaging(FinalName);
    // All counters are set to Size, so both percentages track this copy alone.
    FileTotal = Size;
    ArchiveTotal = Size;
    BytesLeft = Size;
    // The source is rewound; the copy always starts at byte 0.
    Source.SetPosition(0);
    // The stream shares the component's cancel flag and reports through the temp-move progress
    // path.
    output.CancelFlag = CancelRef;
    output.ProgressHandler = [this](TObject* Sender) { ReportTempMoveProgress(Sender); };
    output.CopyFrom(&Source, Size);
    if (GetCancel()) Throw_E_RAISE(ErrorMessage(E_USER_CANCELED));
    // A short copy, a failed flush or a failed close each raise through FailMove, and the guard
    // then removes the staging file.
    if (output.Size() != Size || !platform::FlushFile(output.Handle()) || !output.Close()) FailMove(FinalName);
  }
  if (!RenameIntoPlace(Staging, FinalName)) FailMove(FinalName);
  // Commit runs only after a successful rename, so the file now under FinalName is never deleted.
  guard.Commit();
}
