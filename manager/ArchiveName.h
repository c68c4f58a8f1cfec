#pragma once
// Archive names made from the moment of a run, shared by the manager's on-demand backup and the
// executor. The mass deletion of archives selects by the same pattern, so the positions below are
// fixed: dd_MM_yyyy-HH_mm.zip (seconds are not part of the name).
#include <string>

class TZip;

// A time text with a one-digit hour ("9:05:33") gets a leading "0"; the result is cut to its
// first 5 characters (09:05). An empty text stays empty.
std::string TimeToHHMM(const std::string& time);

// The name for this moment, from the clock of platform::Now(): 08.12.2026 at 9:05:33 gives
// 08_12_2026-09_05.zip. Every call reads the clock anew.
std::string DateTimeArchiveName();

// The dated name of the minute after the one that name gives, across hours, days, months and
// years (31_12_2026-23_59.zip gives 01_01_2027-00_00.zip); name itself when it is no dated name.
std::string NextMinuteArchiveName(const std::string& name);

// The dated name a task's run takes in BackupDir, from Name (the minute of the run): Name while
// nothing stands under it or the archive there carries the task's Mark (TaskArchiveMark);
// otherwise the first later minute's name of which that holds. A name that another run is
// writing now is judged once that run has put its archive in place (Zip's wait for a hold).
std::string TaskDatedArchiveName(TZip& Zip, const std::string& BackupDir, const std::string& Name,
                                 const std::string& Mark);

// Whether name has exactly that form, digits in every place: dd_MM_yyyy-HH_mm.zip.
bool IsDateTimeArchiveName(const std::string& name);

// Whether name is one of a task's archives in its backup folder: the task's fixed archiveName (with
// ".zip" when it has no extension, as the runs store it), a name by date and time, or a split
// volume of either (the archive's name with ".z01", ".z02", ... for its extension).
bool IsTaskArchiveName(const std::string& name, const std::string& archiveName);
