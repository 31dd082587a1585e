// Resource files: every data file of the game is opened through openResourceFile, which tries the
// store first and then the registered zip archives. An archive stands for a folder: a file asked
// for below that folder is extracted from the archive to its path on the store and opened; closing
// it with closeResourceFile deletes the extracted copy again. A copy is written beside its place under
// a part's name of its own (".<name>.<unique>.part", as a save names its part), noted (".<name>.unpacked",
// a record of what was made holding the copy's hash and size) and only then put at its name, never over
// anything there; so what a kill leaves of an unpacking is known as the game's, and registerArchive takes
// it away: the copies whose bytes are still those noted, the notes and the parts. A file the user put at
// a member's path (which the store shows first) is never touched.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "compat/base/types.h"

namespace velodrift::engine {

// The most an archive may hold, so that reading one keeps to a bound of memory, time and store: its
// members, the bytes of each member and of all of them together, unpacked (counted as they inflate,
// whatever the archive says of them), and the characters of a member's name. The game's archives hold
// at most 11 members of at most 53 kB, 185 kB together; every file the game reads is at most 16 MiB.
inline constexpr int kMaxArchiveMembers = 1024;
inline constexpr long long kMaxMemberBytes = 16LL << 20;
inline constexpr long long kMaxArchiveBytes = 64LL << 20;
inline constexpr int kMaxMemberName = 255;
// extractArchiveMember's result for a member that unpacks to more than kMaxMemberBytes.
inline constexpr int kMemberTooLarge = -110;
// extractArchiveMember's result for a member that cannot be unpacked because something stands where it
// is put (a file, never replaced, or a symbolic link, never followed) or a link is on its way.
inline constexpr int kUnpackBlocked = -111;
// extractArchiveMember's result for a member whose archive could not be read (a bad block, a device gone);
// the reason openFromArchives gives names the cause.
inline constexpr int kArchiveUnreadable = -112;

struct ResourceArchive {
  void* zip = nullptr;        // the open archive (minizip handle); null when opening failed
  LPWSTR fileName = nullptr;  // copy of the archive's file name
  LPWSTR folder = nullptr;    // the folder it stands for: steps folded, "/" separators, "/" at the end
};

// Opens the zip file "folder + fileName" (folder prepared as above) and appends it to the archive
// list; an archive that cannot be opened, or that lists more than kMaxArchiveMembers members, is left
// out without a message. What a kill left of unpacking its members (above) is taken away first.
void registerArchive(LPCWSTR fileName, LPCWSTR folder);
// Closes and frees every archive, the last registered first, and forgets the extracted files.
void closeArchives();
int registeredArchiveCount();
// Reads the zip file "folder + fileName" through: 1 when it is whole (every member inflates and
// matches its CRC, within the bounds above), 0 when it is damaged (not a zip file, cut short, a member
// that does not read back, beyond a bound), -1 when there is no such file, -2 when a read of it failed
// (a bad block, a device gone: nothing is known of its bytes). `why`, when given, says what is damaged,
// or why it cannot be read, as the rest of a sentence ("it is not a whole zip archive", "its member
// \"x\" unpacks to more than 16777216 bytes (16 MiB at most)", "it cannot be read: Input/output error").
int checkArchive(LPCWSTR fileName, LPCWSTR folder, std::u16string* why = nullptr);

// The store first (the path as given), then the archives (doubled backslashes collapsed, up-level
// steps folded). A file extracted for reading is deleted again by closeResourceFile. Null when
// neither has it; resourceErrorText() then says why. The caller's path is not changed.
std::FILE* openResourceFile(LPCWSTR path, LPCWSTR mode);
int closeResourceFile(std::FILE* file);
// Reads up to `size` bytes of a file just opened into `into` and gives how many it read. A read that fails
// (a bad block, a device gone) sets `failure` to what the system said of it ("Input/output error"), and a
// read that does not fail leaves it as it was: the caller tells that as the file's cause, never as a file
// cut short or damaged.
std::size_t readResource(std::FILE* file, void* into, std::size_t size, std::u16string* failure);
// The size of a file just opened, known before any of it is read (so that one beyond a bound is never
// held), with the file put back at its start; -1 when it cannot be found: such a file is not read.
long long resourceFileSize(std::FILE* file);
// From the archives only, the most recently registered first, among those whose folder starts the
// (folded, "/"-separated) path; the rest of the path is the member name.
std::FILE* openFromArchives(LPCWSTR path, LPCWSTR mode);
// Extracts a member into the folder (created below the folder as the member's own folders need).
// Returns 0 or a minizip error: -100 absent, -102 name too long (the name asked for or the one stored,
// beyond kMaxMemberName characters), -103 damaged archive or a member name that would leave the
// folder, -104 no memory, -105 CRC mismatch, -1 a write that did not complete, kMemberTooLarge a member
// that says it unpacks, or unpacks, to more than kMaxMemberBytes (no more than that is written),
// kUnpackBlocked (what stands in the way is named in the reason openFromArchives gives), kArchiveUnreadable
// (a read of the archive failed), or the library's own codes. A failed extraction leaves no file behind.
int extractArchiveMember(void* zip, LPCWSTR memberName, LPCWSTR folder);
// Whether a member name stays inside its folder: relative, no "." or ".." step, no drive.
bool isContainedPath(LPCWSTR relativePath);

// Creates the folder when nothing of that name exists; true when a folder is there afterwards.
bool ensureFolder(LPCWSTR path);
// Creates every missing folder level of a "/"-separated path whose "/" lies at or after start.
bool makeDirectories(LPCWSTR path, int start);

// What stands at a device path in a file's place when it is no regular file, as the reason a file
// cannot be read ("it is a folder, not a regular file", "it is a symbolic link, ..."); empty for a
// regular file and where nothing is there.
std::u16string notAFile(LPCWSTR path);
// Whether anything at all is at a device path on the store: a file, a folder, a pipe, a device or a
// symbolic link (which is not followed).
bool storeHolds(LPCWSTR path);

// A file that is there but that the engine does not take, being beyond a bound the game keeps to (a
// picture, sound or model larger than the game takes, or one more than a page may hold): said in one box
// that names it and why ("its picture of 8192 x 8192 pixels is larger than ..."), by the handler the
// program sets, else the engine's own box ("The file \"path\" cannot be used: why."). `damaged`: the
// file itself is beyond its bound, rather than the page it would join. Once one file has been said, the
// next are refused without a box until resetFileRefusals (a page that replaces the page), so that a page
// of many such files is one box.
using FileRefusalHandler = void (*)(LPCWSTR path, const std::u16string& why, bool damaged);
void setFileRefusalHandler(FileRefusalHandler handler);
void refuseFile(LPCWSTR path, const std::u16string& why, bool damaged);
void resetFileRefusals();

// Why the last openResourceFile / openFromArchives failed (empty after a success).
LPCWSTR resourceErrorText();
// Whether the last openResourceFile that failed found nothing at all at the path: neither the store nor
// an archive holds it. Something there that could not be opened (a symbolic link, a folder, a file the
// store refuses, a damaged member) is not absent: resourceErrorText says what it is.
bool resourceAbsent();
// When the store refused to take a file unpacked from an archive (full, read-only, not writable, past a
// limit on the size of files or on open files): one box says so with the cause and the folder, the first
// time it is asked, and true every time, so that the files missing for that reason are not each told
// again; false while the store has taken them.
bool sayStoreRefusal();

}  // namespace velodrift::engine
