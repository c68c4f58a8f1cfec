/*
 * Writes the task logs kept in the installation folder, whose lines must be expressible in code
 * page 1251. Each entry is built as a list of lines and appended in one open-write-close, after
 * the four header lines when that append creates the file. WriteTaskLogHeader instead replaces the
 * whole file with just the header. Every entry writer does nothing unless the task's log flag is
 * "1". Lines are checked before any byte is written, and outside text such as failure reports and
 * unstored file names passes through LogSafeText, which escapes control characters and characters
 * outside code page 1251.
 */
#include "manager/TaskLog.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/gui/datetime.h"
#include "platform/gui/textfile.h"

namespace {

// The blank lines that close an entry: 14 spaces after a run, and 3 around a mass deletion's
// count.
const std::string kBlankLine14(14, ' ');
const std::string kBlankLine3(3, ' ');

// The four lines that IsTaskLogFile looks for; the stamp makes each header's third line different.
std::vector<std::string> HeaderLines() {
  return {"*****", std::string("Файл отчётов программы Tarvelo ver. ") + kTarveloVersion, " Создан: " + LogStamp(),
          "*****"};
}

void CheckWritable(const std::string& path, const std::vector<std::string>& lines) {
  // Refuses the whole batch when any one line cannot be converted, so a log never receives half an
  // entry; the message quotes at most 200 bytes of that line.
  for (const auto& line : lines) {
    if (!platform::Utf8ToCp1251(line)) {
      throw EInOutError("The log line \"" + line.substr(0, 200) +
                            "\" holds characters that code page 1251 cannot hold; nothing was written to " + path,
                        0);
    }
  }
}

// One code point of valid UTF-8 at text[i]: its length, 0 when the bytes there are not one.
size_t CodePointLength(const std::string& text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four. A continuation byte, or 0xF8 and above, gives 0; IsValidUtf8 then judges the whole
  // sequence.
  const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  return platform::IsValidUtf8(std::string_view(text).substr(i, length)) ? length : 0;
}

// A character that would break or garble a log line: C0 controls (newline, carriage return,
// tab, ...) and DEL.
bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Only the exact text "1" turns logging on.
bool Logs(const TTaskTable& table, int32_t task) { return table(LogFlag, task) == "1"; }

void AppendTaskLog(const TTaskTable& table, int32_t task, const std::vector<std::string>& lines) {
  AppendLogLines(TaskLogPath(table(LogFile, task)), lines);
}

std::vector<std::string> ArchiveDeletionLines(const std::string& archivePath) {
  return {"->", LogStamp() + " Удаление резервной копии", "Имя файла: " + archivePath};
}

}  // namespace

std::string LogSafeText(const std::string& text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) { return IsControl(c); });
  if (plain && platform::Utf8ToCp1251(text)) return text;
  std::string safe;
  for (size_t i = 0; i < text.size();) {
    const size_t length = CodePointLength(text, i);
    char escape[16];
    if (length == 0) {
      // Bytes that are not valid UTF-8 are escaped one at a time, and the walk resumes at the next
      // byte.
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
      safe += escape;
      ++i;
      continue;
    }
    const std::string point = text.substr(i, length);
    if (!IsControl(point[0]) && platform::Utf8ToCp1251(point)) {
      safe += point;
    } else {
      static constexpr unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      // Masks off the lead byte's length marker and shifts in six bits per continuation byte: E2
      // 82 AC gives 0x20AC.
      unsigned code = static_cast<unsigned char>(point[0]) & kLeadBits[length];
      for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(point[k]) & 0x3F);
      // A fixed width for each form, so that no digit that follows can be read as part of it.
      std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
      safe += escape;
    }
    i += length;
  }
  return safe;
}

bool IsPlainLogFileName(const std::string& logFile) {
  // A bare file name: not empty, not "." or "..", with no "/" and no NUL byte, so joined to the
  // installation folder it names a file directly in that folder.
  return !logFile.empty() && logFile != "." && logFile != ".." && logFile.find('/') == std::string::npos &&
         logFile.find('\0') == std::string::npos;
}

std::string TaskLogPath(const std::string& logFile) {
  if (!IsPlainLogFileName(logFile)) {
    // Throws before any file is touched, so a stored name that is not bare never reaches a file.
    throw EInOutError("The log file name \"" + logFile + "\" does not name a file of " + platform::InstallDir(), 0);
  }
  return platform::InstallDir() + "/" + logFile;
}

std::string LogStamp() {
  const double now = platform::Now();
  return platform::DateToStr(now) + " " + platform::TimeToStr(now);
}

void WriteTaskLogHeader(const std::string& logFlag, const std::string& logFile) {
  // Does nothing when the flag is not "1", and throws on a bad name before opening anything.
  if (logFlag != "1") return;
  const std::string path = TaskLogPath(logFile);
  const auto lines = HeaderLines();
  platform::TextFile file(path);
  // Replaced whole: the executor may append at any moment, and must never find an empty log.
  file.RewriteReplacing();
  for (const auto& line : lines) file.WriteLn(line);
  file.Close();
}

void AppendLogLines(const std::string& path, const std::vector<std::string>& lines) {
  // CheckWritable runs first, so a refused line leaves the file untouched. With an empty list this
  // only opens the file, possibly creating it with its header, and closes it; the check functions
  // below rely on that.
  CheckWritable(path, lines);
  platform::TextFile file(path);
  // AppendCreating reports whether it created the file; a new file gets the header before the
  // entry.
  if (file.AppendCreating()) {
    for (const auto& line : HeaderLines()) file.WriteLn(line);
  }
  for (const auto& line : lines) file.WriteLn(line);
  // One flush: the other program's blocks never interleave with the lines of this one.
  file.Close();
}

// Reads the whole file through ReadChar until Eof and returns it as one string.
std::string ReadLogBytes(const std::string& path) {
  platform::TextFile file(path);
  file.Reset();
  std::string bytes;
  while (!file.Eof()) bytes += file.ReadChar();
  file.Close();
  return bytes;
}

void WriteBackupStartEntry(const TTaskTable& table, int32_t task, TBackupRun run, const std::string& archiveName) {
  // The entry opens with "->", then the run kind, two stamped lines around the folders, and the
  // archive name as given.
  if (!Logs(table, task)) return;
  std::vector<std::string> lines;
  lines.push_back("->");
  lines.push_back(run == TBackupRun::OnDemand ? "Резервное копирование по требованию"
                                              : "Автоматическое резервное копирование");
  lines.push_back(LogStamp() + " Запуск задачи ");
  lines.push_back("Каталог данных: " + table(SourceDir, task));
  lines.push_back("Каталог резервной копии: " + table(BackupDir, task));
  lines.push_back("Имя файла: " + archiveName);
  lines.push_back(LogStamp() + " Старт копирования");
  AppendTaskLog(table, task, lines);
}

// Both kinds of run end alike.
void WriteBackupEndEntry(const TTaskTable& table, int32_t task, TBackupRun, int32_t added, bool succeeded,
                         const std::vector<std::string>& failures, const std::vector<std::string>& notStored) {
  // On failure, the failure line comes first and then each report, escaped. Unstored files follow
  // in both cases, and the run kind is not used.
  if (!Logs(table, task)) return;
  std::vector<std::string> lines;
  if (!succeeded) {
    lines.push_back(kBackupFailureLine);
    for (const std::string& failure : failures) lines.push_back(LogSafeText(failure));
  } else {
    lines.push_back("Резервное копирование успешно завершено, скопировано: " + std::to_string(added) + " файлов");
  }
  for (const std::string& file : notStored) lines.push_back(LogSafeText(file));
  lines.push_back(LogStamp() + " Завершение задачи");
  lines.push_back(kBlankLine14);
  AppendTaskLog(table, task, lines);
}

void WriteRestoreStartEntry(const TTaskTable& table, int32_t task, const std::string& archivePath) {
  if (!Logs(table, task)) return;
  std::vector<std::string> lines;
  lines.push_back("->");
  lines.push_back("Востановление по требованию");
  lines.push_back(LogStamp() + " Запуск задачи ");
  lines.push_back("Каталог данных: " + table(SourceDir, task));
  lines.push_back("Имя файла резервной копии: " + archivePath);
  lines.push_back(LogStamp() + " Старт востановления");
  AppendTaskLog(table, task, lines);
}

void WriteRestoreEndEntry(const TTaskTable& table, int32_t task, int32_t extracted, bool succeeded,
                          const std::vector<std::string>& failures) {
  // The same shape as a backup's end, without the unstored files.
  if (!Logs(table, task)) return;
  std::vector<std::string> lines;
  if (succeeded) {
    lines.push_back("Востановление успешно завершено, востановлено: " + std::to_string(extracted) + " файлов");
  } else {
    lines.push_back(kRestoreFailureLine);
    for (const std::string& failure : failures) lines.push_back(LogSafeText(failure));
  }
  lines.push_back(LogStamp() + " Завершение задачи");
  lines.push_back(kBlankLine14);
  AppendTaskLog(table, task, lines);
}

void WriteArchiveDeletionEntry(const TTaskTable& table, int32_t task, const std::string& archivePath) {
  if (!Logs(table, task)) return;
  AppendTaskLog(table, task, ArchiveDeletionLines(archivePath));
}

void CheckArchiveDeletionEntry(const TTaskTable& table, int32_t task, const std::string& archivePath) {
  // Checks that the deletion lines would convert and that the log opens for append, without
  // writing the entry itself; a log that does not exist yet gets only its header.
  if (!Logs(table, task)) return;
  CheckWritable(TaskLogPath(table(LogFile, task)), ArchiveDeletionLines(archivePath));
  AppendTaskLog(table, task, {});
}

void CheckTaskLogWritable(const TTaskTable& table, int32_t task) {
  // An empty append proves that the log can be opened and created.
  if (Logs(table, task)) AppendTaskLog(table, task, {});
}

void WriteMassDeletionEntry(const TTaskTable& table, int32_t task, const std::vector<std::string>& names) {
  if (!Logs(table, task)) return;
  std::vector<std::string> lines;
  lines.push_back("->");
  lines.push_back(LogStamp() + " Массовое удаление резервных копий");
  lines.push_back("Каталог резервных копий: " + table(BackupDir, task));
  lines.push_back("Имена удалённых файлов:");
  for (const auto& name : names) lines.push_back(name);
  lines.push_back(kBlankLine3);
  // The count line reports names.size(): three names give "удалено: 3 файлов".
  lines.push_back("Удаление завершено, удалено: " + std::to_string(names.size()) + " файлов");
  lines.push_back(kBlankLine3);
  AppendTaskLog(table, task, lines);
}
