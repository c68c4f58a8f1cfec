#pragma once
// Whether records found in a file are the file's own archive: one question, asked by detection of
// an end record and the directory it leads to, by the restore and the update of the entries that
// directory lists, and by the restore of the members a walk found without a directory. The answer
// is yes or one of four reasons; a report gives the words of the shape that was found.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "archive/qrnCentral.h"
#include "archive/qrnRecordMap.h"

enum class TNotOwn : uint8_t {
  Own,                 // yes
  HeldInMember,        // a member holds it in its data
  RecordsBefore,       // records of a zip stand before it
  RecordsAfter,        // records of a zip stand after it, other than its own comment
  DirectoryDisagrees,  // its directory does not list its members as their local headers give them
};

struct TOwnAnswer {
  TNotOwn Reason = TNotOwn::Own;
  const char* Why = nullptr;  // the words of the shape found; nullptr for yes
  bool Own() const { return Reason == TNotOwn::Own; }
};

// An end signature whose record the end of the file cuts off.
inline constexpr const char* kEndRecordCut = "its end record is cut off by the end of the file";

// Of an end record: Tail holds the file's last bytes, from TailStart to the end of the file; its
// comment begins at CommentPos and ends, by its stated length, at ArchiveEnd. CutRecord: an end
// signature whose record the end of the file cuts off stands after it. Nothing but its comment
// may follow it (and the zero bytes bsdtar pads its output with); a comment cut short by the end
// of the file is the own archive's, cut, unless it holds the records of an archive.
TOwnAnswer AskAfterEndRecord(std::span<const uint8_t> Tail, int64_t TailStart, int64_t CommentPos, int64_t ArchiveEnd,
                             bool CutRecord);

// Of an end record that counts no entries, its directory ending at DirectoryEnd: nothing but a
// prefix may stand before it.
TOwnAnswer AskEmptyDirectory(const TRecordMap& Records, int64_t DirectoryEnd);

// Of the directory an end record leads to, at Directory, the stored offsets of its entries moved
// by Shift: a central header must begin there (CentralThere), and where a prefix the offsets do
// not count stands before it, no member before it may hold it in its data.
TOwnAnswer AskDirectoryStart(TStream32& Stream, const TRecordMap& Records, int64_t Directory, uint32_t Shift,
                             bool CentralThere);

// Of the entries a directory lists, the lowest of their local headers at First: no member of
// another archive may stand before them (MembersStandBefore).
TOwnAnswer AskListedEntries(TStream32& Stream, const TRecordMap& Records, int64_t First);

// Of the members a walk found without a directory, from Begin to where it ended (Pos; -1: an end
// that cannot be told): no directory record may stand before them, no member after the walk's
// end, and the directory that follows them must list them as their local headers give them,
// with nothing of another directory after it. Each receives each member's own disagreement with
// that directory where the answer is yes (nullptr where it agrees, or the directory lost its
// record to the end of the file).
TOwnAnswer AskWalkedMembers(TStream32& Stream, const TRecordMap& Records, int64_t Begin, int64_t Pos,
                            std::span<const TLocalRecord> Walked, std::vector<const char*>& Each,
                            const std::function<bool()>& Canceled);
