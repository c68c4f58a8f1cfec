#pragma once
// One restore of an archive into a folder, free of any form: the restore form calls it, and tests
// and a fuzz target drive it directly.
//
// An entry whose place in the target is free (its folder stands, nothing of its name does) is
// made there as a new file: without a name until it is whole and judged where the file system
// allows, and never in the place of anything. The others come out into hidden staging folders of
// the target (one on each file system the target spans, so that every file is renamed into
// place, never copied) that start empty and that only this run writes into. One ledger holds a
// record per entry of the archive: the file in the target it restores, the file the run made for
// it, its verdict, and whether it is in place. Publishing walks the ledger, never a listing of
// the staging folders, and the run is a success only when every entry of the archive is in
// place. The user's files are safe whatever the reader's judgement gets wrong:
//   - an entry in doubt never replaces a file: a failure of any entry of a file, at any stage,
//     and two entries that the target's file system takes for one file (letter case on a vfat
//     stick) put every entry of that file in doubt;
//   - when the reader found the archive itself damaged, no entry replaces a file that stands in
//     the target; its entries are given back only where nothing stands, and every file of the
//     user kept for this reason is named.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/qrnUnZip.h"
#include "manager/TaskArchive.h"
#include "platform/files.h"

enum TRestoreVerdict : uint8_t {
  rvPending,  // handed to the reader, no verdict came
  rvPassed,   // came out whole
  rvFailed,   // the reader failed it
  rvInDoubt,  // whole or not, another entry of its file speaks against it
};

struct TRestoreRecord {
  std::string Output;  // the file or folder in the target
  // What the run made for it: in a staging folder, or (Placed) Output itself; empty when nothing.
  std::string Staged;
  TRestoreVerdict Verdict = rvPending;
  bool Folder = false;
  bool OwnMode = false;  // the entry carries its permission bits
  bool InPlace = false;
  // Made at its place, where nothing stood: it stays only if it passed, and nothing else of the
  // user's can be at stake. Device and Inode name the file the run made there.
  bool Placed = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  const char* Doubt = nullptr;  // why it is in doubt
};

class TRestoreRun {
 public:
  // Runs UnZip (set up by its owner: password attempts, stored folders, progress) and reports
  // into Errors, under the names the user knows.
  TRestoreRun(TUnZip& UnZip, TEngineErrors& Errors);
  ~TRestoreRun();
  TRestoreRun(const TRestoreRun&) = delete;
  TRestoreRun& operator=(const TRestoreRun&) = delete;

  // Restores every entry of Archive into Target; true when each one is in place.
  bool Run(const std::string& Archive, const std::string& Target);

  // Files of the archive now in place in the target.
  int32_t Restored() const { return FRestored; }
  // The user's files that entries of a damaged archive did not replace.
  const std::vector<std::string>& Kept() const { return FKept; }
  const std::vector<TRestoreRecord>& Ledger() const { return FLedger; }
  bool ArchiveDamaged() const { return FDamaged; }
  // Where a path of this run's staging lies in the target (other paths as they are).
  std::string TargetPath(const std::string& Path) const;

 private:
  // A staging folder and the folder of the target it stands in (the target, or the top of a
  // file system mounted or linked below it).
  struct TStaging {
    std::string Folder;
    std::string Base;
    int64_t Device = -1;
    // Held while the run lives: the next restore removes only folders no live run holds.
    std::unique_ptr<platform::ProcessLock> Lock;
  };

  void Attach();
  void Detach();
  bool Stage(const std::string& Target);
  // The staging folder for an output whose folder is Folder; nullptr (reported) when none.
  TStaging* StagingFor(const std::string& Folder);
  TStaging* MakeStaging(const std::string& Base, int64_t Device);
  // The reader's hooks.
  void EntryNamed(const std::string& Current, std::string& NewName);
  void EntryBegins(bool& Extract);
  void EntryEnds(const std::string& File, bool Passed);
  void Reported(const std::string& File, const std::string& Extended, int32_t Code);
  // Whether the entry of Record can be made at its place; false also where it is put in doubt
  // because an earlier entry of this run made that file.
  bool Place(TRestoreRecord& Record);
  // Whether Folder stands in the target as a folder of the user's.
  bool FolderStands(const std::string& Folder);
  // Notes the file a record made at its place as this run's own.
  void NoteMade(TRestoreRecord& Record, uint64_t Device, uint64_t Inode);
  // Removes the file a placed record made, where it is still that file.
  void RemoveMade(const TRestoreRecord& Record);
  // Every record whose staged object is the one at Path.
  void DoubtSameFile(const std::string& Path);
  // Leaves a claim of a failed entry's file where its file was to be made (in its staging folder,
  // or at its place until publishing): a later entry of that file, under any name the file system
  // takes for it, meets it.
  void Claim(TRestoreRecord& Record);
  // Every entry of a file of which one failed or was doubted is in doubt.
  void SpreadDoubt();
  void Publish();
  // A folder the target lacks goes over whole, one rename for every file in it, when each entry
  // below it came out whole: nothing of the user's stands there to be replaced.
  void PublishWholeFolders();
  bool PublishFile(TRestoreRecord& Record);
  bool PublishFolder(TRestoreRecord& Record);
  // Makes the folders of Path that the target lacks.
  bool MakeFolders(const std::string& Folder);
  // Removes the staging folders; false (reported) when one stays.
  bool RemoveStaging();

  TUnZip& FUnZip;
  TEngineErrors& FErrors;
  TOnError FSavedError;
  TOnEnd FSavedEnd;
  TOnBegin FSavedBegin;
  TOnRenameFile FSavedRename;

  std::string FTarget;
  std::string FArchive;
  std::vector<std::unique_ptr<TStaging>> FStagings;  // the first is the target's own
  std::unordered_map<std::string, TStaging*> FStagingOfFolder;
  std::vector<TRestoreRecord> FLedger;
  int64_t FCurrent = -1;      // the record of the file entry in work
  bool FCurrentDeclined = false;
  bool FDamaged = false;
  bool FAttached = false;
  int32_t FRestored = 0;
  std::vector<std::string> FKept;
  std::unordered_map<std::string, bool> FFoldersMade;
  std::unordered_map<std::string, bool> FFoldersStanding;
  // The files this run made at their places, by device and inode.
  struct TMadeKey {
    uint64_t Device, Inode;
    bool operator==(const TMadeKey&) const = default;
  };
  struct TMadeHash {
    size_t operator()(const TMadeKey& k) const { return std::hash<uint64_t>()(k.Inode * 0x9E3779B97F4A7C15ull ^ k.Device); }
  };
  std::unordered_set<TMadeKey, TMadeHash> FMade;
  size_t FMadeIndexed = 0;  // records below it are in FMade
  platform::TFolderHandle FPlaceFolder;  // the folder of the last entry asked to be placed
};
