#include "manager/ArchiveName.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <string>
#include <utility>

#include "manager/TaskArchive.h"
#include "platform/files.h"
#include "platform/gui/datetime.h"

namespace {

// Characters from..from+count-1 (1-based), or what the text holds of them.
std::string Cut(const std::string& text, size_t from, size_t count) {
  return from - 1 < text.size() ? text.substr(from - 1, count) : std::string();
}

// The name without its extension, and the extension with its dot.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

// ".z" and two or more digits: the extension of a split archive's volume.
bool IsVolumeExtension(const std::string& ext) {
  if (ext.size() < 4 || ext.compare(0, 2, ".z") != 0) return false;
  return std::all_of(ext.begin() + 2, ext.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string WithTwoDigitHour(std::string time) {
  if (time.size() >= 2 && time[1] == ':') time.insert(0, "0");
  return time;
}

}  // namespace

std::string TimeToHHMM(const std::string& time) { return Cut(WithTwoDigitHour(time), 1, 5); }

std::string DateTimeArchiveName() {
  // One reading of the clock for both texts, so that a run at midnight cannot mix two days.
  const double now = platform::Now();
  const std::string d = platform::DateToStr(now);
  const std::string t = WithTwoDigitHour(platform::TimeToStr(now));
  return Cut(d, 1, 2) + "_" + Cut(d, 4, 2) + "_" + Cut(d, 7, 4) + "-" + Cut(t, 1, 2) + "_" + Cut(t, 4, 2) + ".zip";
}

bool IsDateTimeArchiveName(const std::string& name) {
  static constexpr char kPattern[] = "##_##_####-##_##.zip";
  if (name.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kPattern[i] == '#' ? !digit : name[i] != kPattern[i]) return false;
  }
  return true;
}

std::string NextMinuteArchiveName(const std::string& name) {
  if (!IsDateTimeArchiveName(name)) return name;
  const auto field = [&](size_t at, size_t n) { return std::stoi(name.substr(at, n)); };
  // Counted in UTC, where every day has every minute: the name is a calendar text, not a moment.
  std::tm t{};
  t.tm_mday = field(0, 2);
  t.tm_mon = field(3, 2) - 1;
  t.tm_year = field(6, 4) - 1900;
  t.tm_hour = field(11, 2);
  t.tm_min = field(14, 2) + 1;
  const std::time_t at = ::timegm(&t);
  std::tm next{};
  ::gmtime_r(&at, &next);
  char out[64];
  std::snprintf(out, sizeof out, "%02d_%02d_%04d-%02d_%02d.zip", next.tm_mday, next.tm_mon + 1, next.tm_year + 1900,
                next.tm_hour, next.tm_min);
  return out;
}

std::string TaskDatedArchiveName(TZip& Zip, const std::string& BackupDir, const std::string& Name,
                                 const std::string& Mark) {
  constexpr int kMinutesAhead = 24 * 60;
  const auto ours = [&](const std::string& path) {
    if (platform::FileExists(path)) return ArchiveMarkOf(path) == Mark;
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
  };
  std::string name = Name;
  for (int i = 0; i < kMinutesAhead; ++i) {
    const std::string path = TaskArchivePath(Zip, BackupDir, name);
    // A run that is writing the archive now may be this task's other run (the manager's by hand
    // beside the executor's): whose it is shows once that run has put it in place.
    if (!platform::FileExists(path) && platform::FileExists(platform::HoldLockFileOf(path))) {
      platform::FileHold hold;
      if (Zip.TakeArchiveHold(hold, platform::FollowLinks(path)) && ours(path)) return name;
    } else if (ours(path)) {
      return name;
    }
    name = NextMinuteArchiveName(name);
  }
  return Name;
}

bool IsTaskArchiveName(const std::string& name, const std::string& archiveName) {
  if (archiveName.empty()) return IsDateTimeArchiveName(name);
  const std::string fixed = SplitExtension(archiveName).second.empty() ? archiveName + ".zip" : archiveName;
  if (name == fixed || IsDateTimeArchiveName(name)) return true;
  const auto [stem, ext] = SplitExtension(name);
  if (!IsVolumeExtension(ext)) return false;
  return stem == SplitExtension(fixed).first || IsDateTimeArchiveName(stem + ".zip");
}
