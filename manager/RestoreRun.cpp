#include "manager/RestoreRun.h"

#include <fcntl.h>
#include <strings.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "archive/qrnBase.h"
#include "archive/qrnGbls.h"

namespace {

constexpr const char* kSameFile = "the folder's file system takes another entry of the archive for this file";
constexpr const char* kOtherFailed = "another entry of the archive for this file did not come out whole";
constexpr const char* kNoVerdict = "the archive's reading ended before this entry was whole";
constexpr const char* kFileInTheWay = "a file of this name stands where the folder goes";

bool Exists(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

// Path below Folder, without the separator; empty when it is not below it.
std::string Below(const std::string& Path, const std::string& Folder) {
  if (Path.size() <= Folder.size() + 1 || Path.compare(0, Folder.size(), Folder) != 0 || Path[Folder.size()] != '/')
    return std::string();
  return Path.substr(Folder.size() + 1);
}

// The folder that holds Path, without a final separator.
std::string Parent(const std::string& Path) {
  const size_t p = Path.rfind('/');
  return p == std::string::npos ? std::string() : p == 0 ? std::string("/") : Path.substr(0, p);
}

std::string WithoutFinalSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// Moves From onto To where nothing stands there; false with errno EEXIST where something does.
bool RenameWhereNothingStands(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace (a FUSE share): the same test, one step apart.
  if (Exists(To)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(From.c_str(), To.c_str()) == 0;
}

// Whether Path names the object Other stands for (Met: its lstat): by its inode, or, where a
// file system gives one object other numbers under other names (a FUSE share), by a name that
// differs only in the case of its letters.
bool SameObject(const std::string& Path, const std::string& Other, const struct stat& Met) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return false;
  return (st.st_dev == Met.st_dev && st.st_ino == Met.st_ino) || ::strcasecmp(Path.c_str(), Other.c_str()) == 0;
}

}  // namespace

TRestoreRun::TRestoreRun(TUnZip& UnZip, TEngineErrors& Errors) : FUnZip(UnZip), FErrors(Errors) {}

TRestoreRun::~TRestoreRun() {
  Detach();
  RemoveStaging();
}

void TRestoreRun::Attach() {
  FSavedError = FUnZip.OnError;
  FSavedEnd = FUnZip.OnEnd;
  FSavedBegin = FUnZip.OnBegin;
  FSavedRename = FUnZip.OnRenameFile;
  FUnZip.OnError = [this](TObject*, const std::string& File, const std::string& Extended, const std::string&,
                          int32_t Code) { Reported(File, Extended, Code); };
  FUnZip.OnEnd = [this](TObject*, const std::string& File, bool Passed) { EntryEnds(File, Passed); };
  FUnZip.OnBegin = [this](TObject*, const std::string&, int32_t, bool& Extract) { EntryBegins(Extract); };
  FUnZip.OnRenameFile = [this](TObject*, const std::string& Current, std::string& NewName) {
    EntryNamed(Current, NewName);
  };
  FAttached = true;
}

void TRestoreRun::Detach() {
  if (!FAttached) return;
  FUnZip.OnError = FSavedError;
  FUnZip.OnEnd = FSavedEnd;
  FUnZip.OnBegin = FSavedBegin;
  FUnZip.OnRenameFile = FSavedRename;
  FAttached = false;
}

std::string TRestoreRun::TargetPath(const std::string& Path) const {
  for (const auto& s : FStagings) {
    if (Path == s->Folder) return s->Base;
    const std::string below = Below(Path, s->Folder);
    if (!below.empty()) return JoinPath(s->Base, below);
  }
  return Path;
}

// --- staging -------------------------------------------------------------------------------

TRestoreRun::TStaging* TRestoreRun::MakeStaging(const std::string& Base, int64_t Device) {
  namespace fs = std::filesystem;
  // What a killed restore left here: no live run holds it.
  std::error_code ec;
  for (auto it = fs::directory_iterator(Base, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.rfind(kRestoreStagingPrefix, 0) != 0 || !it->is_directory(kind) || it->is_symlink(kind)) continue;
    const std::string left = it->path().string();
    if (platform::LockHeld(JoinPath(left, "lock"))) continue;
    std::error_code gone;
    fs::remove_all(left, gone);
  }
  static uint32_t counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = JoinPath(
        Base, kRestoreStagingPrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // Only this user may look inside while entries are made whole there.
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    auto staging = std::make_unique<TStaging>();
    staging->Folder = path;
    staging->Base = Base;
    staging->Device = Device;
    staging->Lock = std::make_unique<platform::ProcessLock>(JoinPath(path, "lock"));
    FStagings.push_back(std::move(staging));
    return FStagings.back().get();
  }
  return nullptr;
}

bool TRestoreRun::Stage(const std::string& Target) {
  std::error_code ec;
  std::filesystem::create_directories(Target, ec);
  if (ec) {
    FErrors.AddLine(Target, "Невозможно создать папку: " + Target + " (" + ec.message() + ")");
    return false;
  }
  if (MakeStaging(Target, platform::DeviceOf(Target)) == nullptr) {
    const int error = errno;
    FErrors.AddLine(Target, "Невозможно записать в папку: " + Target + " (" + std::strerror(error) + ")");
    return false;
  }
  return true;
}

TRestoreRun::TStaging* TRestoreRun::StagingFor(const std::string& Folder) {
  const auto known = FStagingOfFolder.find(Folder);
  if (known != FStagingOfFolder.end()) return known->second;
  TStaging* main = FStagings.front().get();
  TStaging* staging = main;
  const int64_t device = platform::DeviceOf(Folder);
  if (device != main->Device && device >= 0) {
    // The top of the other file system below the target: its nearest existing folder, and up
    // while its parents lie on the same file system.
    std::string base = Folder;
    while (!Exists(base) && base.size() > FTarget.size()) base = Parent(base);
    while (base.size() > FTarget.size()) {
      const std::string up = Parent(base);
      if (up.size() <= FTarget.size() || platform::DeviceOf(up) != device) break;
      base = up;
    }
    staging = nullptr;
    for (const auto& s : FStagings)
      if (s->Base == base) staging = s.get();
    if (staging == nullptr) staging = MakeStaging(base, device);
    if (staging == nullptr) {
      const int error = errno;
      FErrors.AddLine(base, "Невозможно записать в папку: " + base + " (" + std::strerror(error) + ")");
    }
  }
  FStagingOfFolder.emplace(Folder, staging);
  return staging;
}

bool TRestoreRun::RemoveStaging() {
  bool removed = true;
  for (const auto& s : FStagings) {
    std::error_code ec;
    std::filesystem::remove_all(s->Folder, ec);
    if (!Exists(s->Folder)) continue;
    // A tree deeper than the open-file limit cannot be walked: what the ledger made there goes
    // by name, the deepest folders first.
    std::unordered_set<std::string> folders;
    for (const TRestoreRecord& r : FLedger) {
      if (r.Staged.empty() || Below(r.Staged, s->Folder).empty()) continue;
      if (!r.Folder) ::unlink(r.Staged.c_str());
      for (std::string f = r.Folder ? r.Staged : Parent(r.Staged); f.size() > s->Folder.size() && folders.insert(f).second;
           f = Parent(f)) {
      }
    }
    std::vector<std::string> deepestFirst(folders.begin(), folders.end());
    std::sort(deepestFirst.begin(), deepestFirst.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& f : deepestFirst) ::rmdir(f.c_str());
    if (::rmdir(s->Folder.c_str()) != 0) {
      removed = false;
      FErrors.Add(s->Folder, std::strerror(errno), E_WRITE_ERROR);
    }
  }
  FStagings.clear();
  FStagingOfFolder.clear();
  return removed;
}

// --- the reader's hooks ----------------------------------------------------------------------

void TRestoreRun::EntryNamed(const std::string& Current, std::string& NewName) {
  FCurrent = -1;
  FCurrentDeclined = true;
  TRestoreRecord record;
  const std::string below = Below(Current, FStagings.front()->Folder);
  record.Output = below.empty() ? Current : JoinPath(FTarget, below);
  record.OwnMode = FUnZip.RestoreFileAttr() && FUnZip.Entry.Permissions >= 0;
  record.Verdict = rvFailed;
  FLedger.push_back(record);
  TRestoreRecord& r = FLedger.back();
  if (below.empty()) return;
  if (Place(r)) {
    r.Verdict = rvPending;
    NewName = r.Output;
    FUnZip.MakeNewFile();
    FCurrent = static_cast<int64_t>(FLedger.size()) - 1;
    FCurrentDeclined = false;
    return;
  }
  if (r.Verdict == rvInDoubt) return;
  const TStaging* staging = StagingFor(Parent(r.Output));
  if (staging == nullptr) return;
  r.Staged = staging == FStagings.front().get() ? Current : JoinPath(staging->Folder, Below(r.Output, staging->Base));
  if (r.Staged.size() >= PATH_MAX) {
    FErrors.Add(r.Output, std::strerror(ENAMETOOLONG), E_OPEN_ERROR);
    r.Staged.clear();
    return;
  }
  // The staging folders start empty and only this run writes there: whatever stands under the
  // name, an earlier entry of this run made it, under a name the file system takes for this one.
  if (Exists(r.Staged)) {
    r.Verdict = rvInDoubt;
    r.Doubt = kSameFile;
    DoubtSameFile(r.Staged);
    r.Staged.clear();
    return;
  }
  r.Verdict = rvPending;
  NewName = r.Staged;
  FCurrent = static_cast<int64_t>(FLedger.size()) - 1;
  FCurrentDeclined = false;
}

bool TRestoreRun::FolderStands(const std::string& Folder) {
  const auto known = FFoldersStanding.find(Folder);
  if (known != FFoldersStanding.end()) return known->second;
  // A staging folder is no place of the user's: what an entry put there would go with it.
  bool stands = platform::DirectoryExists(Folder);
  for (const auto& s : FStagings) stands = stands && Folder != s->Folder && Below(Folder, s->Folder).empty();
  FFoldersStanding.emplace(Folder, stands);
  return stands;
}

bool TRestoreRun::Place(TRestoreRecord& Record) {
  const std::string folder = Parent(Record.Output);
  if (!FolderStands(folder)) return false;
  // Entries come folder by folder: the folder is held open, and each name looked up in it alone.
  const int at = FPlaceFolder.For(folder);
  const std::string name = at >= 0 ? Record.Output.substr(folder.size() + 1) : Record.Output;
  struct stat st {};
  if (::fstatat(at >= 0 ? at : AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return false;
    Record.Staged = Record.Output;
    Record.Placed = true;
    return true;
  }
  // What stands there is the user's, unless an earlier entry of this run made it under a name
  // the file system takes for this one. The files made are indexed only once a question needs it.
  for (; FMadeIndexed < FLedger.size(); ++FMadeIndexed) {
    const TRestoreRecord& made = FLedger[FMadeIndexed];
    if (made.Placed && made.Inode != 0) FMade.insert({made.Device, made.Inode});
  }
  if (FMade.count({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) == 0) return false;
  Record.Verdict = rvInDoubt;
  Record.Doubt = kSameFile;
  DoubtSameFile(Record.Output);
  return false;
}

void TRestoreRun::NoteMade(TRestoreRecord& Record, uint64_t Device, uint64_t Inode) {
  Record.Device = Device;
  Record.Inode = Inode;
  if (&Record - FLedger.data() < static_cast<ptrdiff_t>(FMadeIndexed)) FMade.insert({Device, Inode});
}

void TRestoreRun::RemoveMade(const TRestoreRecord& Record) {
  struct stat st {};
  if (Record.Inode == 0 || ::lstat(Record.Output.c_str(), &st) != 0) return;
  if (static_cast<uint64_t>(st.st_dev) == Record.Device && static_cast<uint64_t>(st.st_ino) == Record.Inode)
    ::unlink(Record.Output.c_str());
}

void TRestoreRun::EntryBegins(bool& Extract) {
  if (FCurrentDeclined) {
    Extract = false;
    FCurrent = -1;
  }
}

void TRestoreRun::EntryEnds(const std::string& File, bool Passed) {
  if (FCurrent >= 0) {
    TRestoreRecord& r = FLedger[static_cast<size_t>(FCurrent)];
    FCurrent = -1;
    if (r.Verdict == rvPending) r.Verdict = Passed ? rvPassed : rvFailed;
    if (r.Placed && r.Verdict == rvPassed) NoteMade(r, FUnZip.MadeDevice, FUnZip.MadeInode);
    if (r.Verdict != rvPassed) Claim(r);
    return;
  }
  // A folder entry: the reader names no file entry before it.
  TRestoreRecord record;
  const std::string below = Below(WithoutFinalSlash(File), FStagings.front()->Folder);
  if (below.empty()) return;
  record.Output = JoinPath(FTarget, below);
  record.Staged = WithoutFinalSlash(File);
  record.Folder = true;
  record.Verdict = Passed ? rvPassed : rvFailed;
  FLedger.push_back(record);
}

void TRestoreRun::Reported(const std::string& File, const std::string& Extended, int32_t Code) {
  // Every damage of the archive itself (no directory of its own, an end record that is not its
  // own, members found without a directory, a directory that disagrees with its members) is
  // reported as a bad header.
  if (Code == E_BAD_FILE_HEADER) FDamaged = true;
  FErrors.Add(File.empty() ? FArchive : TargetPath(File), TargetPath(Extended), Code);
}

void TRestoreRun::DoubtSameFile(const std::string& Path) {
  struct stat met {};
  if (::lstat(Path.c_str(), &met) != 0) return;
  for (TRestoreRecord& r : FLedger) {
    if (r.Staged.empty() || !SameObject(r.Staged, Path, met)) continue;
    r.Verdict = rvInDoubt;
    r.Doubt = kSameFile;
  }
}

void TRestoreRun::Claim(TRestoreRecord& Record) {
  if (Record.Staged.empty() || Exists(Record.Staged)) return;
  int fd = ::open(Record.Staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT && ForceDirectories(Parent(Record.Staged)))
    fd = ::open(Record.Staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // At its place the claim is this run's file: a later entry of that file meets it there.
  struct stat st {};
  if (Record.Placed && ::fstat(fd, &st) == 0)
    NoteMade(Record, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  ::close(fd);
}

// --- publishing ------------------------------------------------------------------------------

void TRestoreRun::SpreadDoubt() {
  std::unordered_set<std::string> doubtful;
  for (const TRestoreRecord& r : FLedger)
    if (r.Verdict != rvPassed) doubtful.insert(r.Output);
  if (doubtful.empty()) return;
  for (TRestoreRecord& r : FLedger) {
    if (r.Verdict == rvPassed && doubtful.count(r.Output) != 0) {
      r.Verdict = rvInDoubt;
      r.Doubt = kOtherFailed;
    }
  }
}

bool TRestoreRun::MakeFolders(const std::string& Folder) {
  if (Folder.size() <= FTarget.size()) return true;
  const auto known = FFoldersMade.find(Folder);
  if (known != FFoldersMade.end()) return known->second;
  errno = 0;
  const bool made = ForceDirectories(Folder) && platform::DirectoryExists(Folder);
  if (!made) FErrors.Add(Folder, std::strerror(errno ? errno : ENOTDIR), E_INVALID_DIRECTORY);
  FFoldersMade.emplace(Folder, made);
  return made;
}

bool TRestoreRun::PublishFile(TRestoreRecord& Record) {
  if (!MakeFolders(Parent(Record.Output))) return false;
  if (FDamaged) {
    // What is salvaged never replaces what the user has.
    if (RenameWhereNothingStands(Record.Staged, Record.Output)) return true;
    if (errno == EEXIST) {
      FKept.push_back(Record.Output);
      return false;
    }
  } else {
    // An entry without its own permission bits takes those of the file it replaces, before it
    // is seen there.
    struct stat st {};
    if (!Record.OwnMode && ::stat(Record.Output.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !platform::SetPublishedMode(Record.Staged, Record.Output)) {
      FErrors.Add(Record.Output, std::strerror(platform::LastError()), E_WRITE_ERROR);
      return false;
    }
    if (::rename(Record.Staged.c_str(), Record.Output.c_str()) == 0) return true;
  }
  FErrors.Add(Record.Output, std::strerror(errno), E_WRITE_ERROR);
  return false;
}

bool TRestoreRun::PublishFolder(TRestoreRecord& Record) {
  if (platform::DirectoryExists(Record.Output)) return true;
  if (Exists(Record.Output)) {
    FErrors.Add(Record.Output, kFileInTheWay, E_INVALID_DIRECTORY);
    return false;
  }
  return MakeFolders(Record.Output);
}

void TRestoreRun::PublishWholeFolders() {
  struct TGroup {
    const TStaging* Staging = nullptr;
    bool Whole = true;
    std::vector<size_t> Records;
  };
  std::map<std::string, TGroup> groups;  // by the folder's path in the target
  for (size_t i = 0; i < FLedger.size(); ++i) {
    const TRestoreRecord& r = FLedger[i];
    if (r.Placed) continue;
    const TStaging* staging = nullptr;
    std::string below;
    for (const auto& s : FStagings) {
      std::string b = Below(r.Output, s->Base);
      if (!b.empty() && (staging == nullptr || s->Base.size() > staging->Base.size())) staging = s.get(), below = b;
    }
    if (staging == nullptr) continue;
    const size_t slash = below.find('/');
    if (slash == std::string::npos && !r.Folder) continue;
    TGroup& g = groups[JoinPath(staging->Base, below.substr(0, slash))];
    g.Staging = staging;
    g.Whole = g.Whole && r.Verdict == rvPassed;
    g.Records.push_back(i);
  }
  // Two groups whose staged folders are one (names a case-insensitive file system takes for one
  // folder) go file by file: one rename would carry the other's files unrecorded.
  std::vector<std::pair<std::string, struct stat>> staged;
  for (auto& [folder, g] : groups) {
    const std::string path = JoinPath(g.Staging->Folder, Below(folder, g.Staging->Base));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      g.Whole = false;
      continue;
    }
    for (auto& [other, met] : staged) {
      if (!SameObject(path, other, met)) continue;
      g.Whole = false;
      groups[TargetPath(other)].Whole = false;
    }
    staged.emplace_back(path, st);
  }
  for (const auto& [folder, g] : groups) {
    if (!g.Whole || Exists(folder)) continue;
    const std::string staged = JoinPath(g.Staging->Folder, Below(folder, g.Staging->Base));
    if (!RenameWhereNothingStands(staged, folder)) continue;
    for (const size_t i : g.Records) {
      FLedger[i].InPlace = true;
      if (!FLedger[i].Folder) ++FRestored;
    }
  }
}

void TRestoreRun::Publish() {
  PublishWholeFolders();
  for (TRestoreRecord& r : FLedger) {
    if (r.InPlace) continue;
    if (r.Placed) {
      if (r.Verdict == rvPassed) {
        r.InPlace = true;
        ++FRestored;
        continue;
      }
      RemoveMade(r);
    }
    switch (r.Verdict) {
      case rvPassed:
        r.InPlace = r.Folder ? PublishFolder(r) : PublishFile(r);
        if (r.InPlace && !r.Folder) ++FRestored;
        break;
      case rvInDoubt:
        FErrors.Add(r.Output, r.Doubt ? r.Doubt : kOtherFailed, E_WRITE_ERROR);
        break;
      case rvPending:
        FErrors.Add(r.Output, kNoVerdict, E_WRITE_ERROR);
        break;
      case rvFailed:
        break;  // the reader said why
    }
  }
}

// --- the run -------------------------------------------------------------------------------

bool TRestoreRun::Run(const std::string& Archive, const std::string& Target) {
  FLedger.clear();
  FKept.clear();
  FFoldersMade.clear();
  FFoldersStanding.clear();
  FMade.clear();
  FMadeIndexed = 0;
  FRestored = 0;
  FDamaged = false;
  FCurrent = -1;
  // Resolved once: the staged files are matched under one name, also when an older or
  // hand-made task store holds a relative folder.
  FTarget = WithoutFinalSlash(platform::AbsolutePath(Target));
  FArchive = Archive;
  if (!Stage(FTarget)) return false;
  Attach();
  FUnZip.SetArchiveFile(Archive);
  FUnZip.FileSpec().Clear();
  FUnZip.FileSpec().Add("*.*");
  FUnZip.SetExtractDir(FStagings.front()->Folder);
  FUnZip.Extract();
  Detach();
  FPlaceFolder.Close();
  SpreadDoubt();
  Publish();
  // Nothing of the run stays behind: what does is named.
  RemoveStaging();
  if (FUnZip.FilesFailed() > 0 && FErrors.Empty()) FErrors.Add(Archive, "", E_BAD_FILE_HEADER);
  bool whole = FErrors.Empty() && FUnZip.FilesFailed() == 0 && FKept.empty();
  for (const TRestoreRecord& r : FLedger) whole = whole && r.InPlace;
  return whole;
}
