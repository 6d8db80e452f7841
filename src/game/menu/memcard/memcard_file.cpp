/*
 * Turns a listed card directory into an object of the matching kind and carries out card
 * operations on it. A new object starts from the directory entry alone: loadHeader then reads the
 * header from the card, matchFilter decides from it whether the file is shown, and loadIcon
 * fetches a model for another program's save. The game's own kinds share one write, which creates
 * a save when listingIndex is -1 and otherwise replaces the one on the card. Paths are built from
 * entry.name, so the name must be set before a card call and must change together with the
 * directory. The icon.sys template and the wait and random hooks are shared by the whole module,
 * and the template must be loaded before a new save object is made for it to take effect.
 */
#include "game/menu/memcard/memcard_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/database/car_database.h"
#include "game/database/message_tables.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/memcard/card_icon.h"
#include "game/menu/memcard/memcard_icon_sys.h"
#include "game/menu/memcard/memcard_names.h"
#include "game/menu/memcard/memcard_text.h"
#include "kernel/console_clock.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {
namespace {

constexpr uint16_t kOlderConsoleSave = 0x1000;
// Copying reads at most this much at a time, so progress can be reported between pieces.
constexpr int32_t kPiece = 65536;
constexpr uint32_t kCardBytes = 8000u * 1024u;  // a card: 8000 clusters of 1 KB
// loadIcon allocates nothing for a larger icon file and marks the icon as tried.
constexpr uint32_t kIconFileLimit = 1662284;
// Equal to the count of 12-bit numbers a save name can carry, so the search in write meets each
// number once.
constexpr int kNameTries = 4096;

void gameFieldWait(int fields) { rvgFieldWait(fields); }
// Both hooks are replaced through the setters at the end, where null brings the default back.
void (*g_fieldWait)(int) = gameFieldWait;
float (*g_random)() = rvgRandom;

// The template's first 452 bytes; empty until loaded.
uint8_t g_template[kIconSysRead];
// Tells whether g_template may be used; a failed reload clears this flag but leaves the old bytes
// in place.
bool g_templateLoaded = false;

void report(MemorycardProgress progress, void* context, float fraction) {
    if (progress) progress(fraction, context);
}

// Little-endian, put together byte by byte, so neither the alignment of p nor the host's byte
// order matters: 34 12 00 00 gives 0x1234.
uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Stops at the first zero or at capacity, so a field filled to its last byte needs no terminator.
std::string cString(const uint8_t* p, size_t capacity) {
    size_t n = 0;
    while (n < capacity && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Card listings hold these two entries as well; code that copies, deletes or sums up files must
// pass over them.
bool isDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

std::string dirPath(const MemorycardFile& f) { return std::string("/") + f.name(); }
std::string inDir(const MemorycardFile& f, const char* file) { return dirPath(f) + "/" + file; }

// Rounds up: 0 gives 0, 1 and 1024 give 1, 1025 gives 2. The 64-bit argument keeps the added 1023
// from wrapping.
int32_t ceilKB(uint64_t bytes) { return int32_t((bytes + 1023) / 1024); }

// A whole game file through the menus' reader; its size in *size.
uint8_t* gameFile(const char* path, uint32_t* size) {
    *size = 0;
    return readMenuFile(path, size);
}

const char* cardText(int n) { return KZQXMSGMEMORYCARDTEXT::message.text(n); }

}  // namespace

// The information block.

uint64_t MemorycardFileInfo::u64(size_t at) const {
    // The low word is stored first, as setU64 writes it.
    return uint64_t(u32At(bytes + at)) | uint64_t(u32At(bytes + at + 4)) << 32;
}
int32_t MemorycardFileInfo::i32(size_t at) const { return int32_t(u32At(bytes + at)); }
void MemorycardFileInfo::setI32(size_t at, int32_t v) { putU32(bytes + at, uint32_t(v)); }
void MemorycardFileInfo::setU64(size_t at, uint64_t v) {
    putU32(bytes + at, uint32_t(v));
    putU32(bytes + at + 4, uint32_t(v >> 32));
}
std::string MemorycardFileInfo::comment() const { return cString(bytes + 40, 16); }
void MemorycardFileInfo::setComment(const std::string& text) {
    // Clears 17 bytes but copies at most 16, so a zero stays at offset 56, just before the mode
    // text at 57. Longer text is cut by bytes.
    std::memset(bytes + 40, 0, 17);
    std::memcpy(bytes + 40, text.data(), std::min<size_t>(text.size(), 16));
}
std::string MemorycardFileInfo::modeText() const { return cString(bytes + 57, 26); }
void MemorycardFileInfo::setModeText(const std::string& text) {
    // The 27 bytes end at offset 84, where valueA begins; clearing more would destroy it. The last
    // one stays zero as the terminator.
    std::memset(bytes + 57, 0, 27);
    std::memcpy(bytes + 57, text.data(), std::min<size_t>(text.size(), 26));
}

// The base.

MemorycardFile::MemorycardFile(int32_t index, const MemcardEntry* e) : listingIndex(index) {
    // With a null entry everything stays zero and the name is empty.
    std::memset(&entry, 0, sizeof entry);
    if (e) entry = *e;
    // name() hands this array out as a C string, so its last byte is forced to zero whatever the
    // listing held.
    entry.name[sizeof entry.name - 1] = 0;
}

MemorycardFile::~MemorycardFile() = default;

// Leaves out the cell links inherited from pCell, because the copy has its own place in a list.
void MemorycardFile::copyBaseTo(MemorycardFile* other) const {
    other->listingIndex = listingIndex;
    other->entry = entry;
    other->clusters = clusters;
    other->headerLoaded = headerLoaded;
    other->shown = shown;
    other->failures = failures;
}

// A kind without its own filter is shown only when no letter is asked for; the other criteria are
// ignored.
bool MemorycardFile::matchFilter(char letter, uint64_t, uint64_t, int32_t, int32_t) {
    shown = letter == 0;
    return shown != 0;
}

bool MemorycardFile::write(int, const void*, int32_t, bool, MemorycardProgress, void*) { return true; }
void* MemorycardFile::read(int, MemorycardProgress, void*, int32_t* size) {
    if (size) *size = 0;
    return nullptr;
}
void MemorycardFile::drawIcon(const MemorycardIconDraw& record) const {
    // The drawer gets the number that the kind's own iconPicture chooses; without a drawer nothing
    // is drawn.
    if (record.picture) record.picture(record.set, iconPicture(), record);
}

void* MemorycardFile::readDemo(MemorycardProgress, void*, int32_t* size) {
    if (size) *size = 0;
    return nullptr;
}

// out must have room for kMemorycardDirFiles entries.
int MemorycardFile::listFiles(int card, MemcardEntry* out) const {
    if (memcardListDir(card, (dirPath(*this) + "/*").c_str(), out, 0, kMemorycardDirFiles) != kMemcardDone) return -1;
    return memcardListedCount(card);
}

// Three results: 1 present, 0 absent, -1 when the card could not be listed. Since -1 also counts
// as true, compare with the number.
int MemorycardFile::existsOnCard(int card) const {
    MemcardEntry e;
    if (memcardListDir(card, dirPath(*this).c_str(), &e, 0, 1) != kMemcardDone) return -1;
    return memcardListedCount(card) > 0 ? 1 : 0;
}

// The data file bears the same name as its directory, so the path is "/NAME/NAME". Anything but
// exactly one match gives -1.
int MemorycardFile::dataSizeKB(int card) const {
    MemcardEntry e;
    if (memcardListDir(card, inDir(*this, name()).c_str(), &e, 0, 1) != kMemcardDone) return -1;
    if (memcardListedCount(card) != 1) return -1;
    return ceilKB(e.size);
}

bool MemorycardFile::countClusters(int card) {
    MemcardEntry files[kMemorycardDirFiles];
    int n = listFiles(card, files);
    if (n < 0) return false;
    // Half a cluster for each listed entry, rounded up, plus one; the files themselves follow.
    // Five entries, being the two dots and files of 1000, 1025 and 96 bytes, give 3 + 1 + 1 + 2 +
    // 1 = 8. When the listing fails, clusters keeps its former value.
    int32_t total = (n + 1) / 2 + 1;
    for (int i = 0; i < n; ++i) {
        if (!isDots(files[i].name)) total += ceilKB(files[i].size);
    }
    clusters = total;
    return true;
}

// Works in the order format, delete, list the source, make the directory, copy the files, set the
// directory's info, and stops with false at the first failure. The variable done carries the
// progress reached so far from stage to stage.
bool MemorycardFile::copyTo(int fromCard, int toCard, bool deleteFirst, bool formatFirst, MemorycardProgress progress,
                            void* context) const {
    float done = 0;
    if (formatFirst) {
        done = 0.25f;
        report(progress, context, done);
        // Formatting is meant for an unformatted card only: one that is already formatted makes
        // the copy fail instead of being wiped.
        if (memcardIsFormatted(toCard) || memcardFormat(toCard) != kMemcardDone) return false;
    }
    if (deleteFirst) {
        done += 0.2f;
        report(progress, context, done);
        // Deletes the save of the same name on the target. It gets no progress callback, since its
        // own run from 0.1 to 1 would make the caller's bar jump.
        if (!remove(toCard, nullptr, nullptr)) return false;
    }
    done += 0.1f;
    report(progress, context, done);
    MemcardEntry files[kMemorycardDirFiles];
    int n = listFiles(fromCard, files);
    if (n < 0) return false;
    done += 0.1f;
    report(progress, context, done);
    // The directory is made only after the source was listed, so an unreadable source leaves no
    // empty directory behind.
    if (memcardMakeDir(toCard, dirPath(*this).c_str()) != kMemcardDone) return false;
    int count = 0;
    for (int i = 0; i < n; ++i) count += isDots(files[i].name) ? 0 : 1;
    // Splits what is left of the bar, less 0.05 for the end, among the real files. Without format
    // or delete, done is 0.2 here, so three files get 0.25 each. A directory with no files would
    // otherwise divide by zero.
    float share = count > 0 ? (1.0f - done - 0.05f) / float(count) : 0;
    for (int i = 0; i < n; ++i) {
        if (isDots(files[i].name)) continue;
        // No card file is larger than a card.
        if (files[i].size > kCardBytes) return false;
        std::string path = inDir(*this, files[i].name);
        int32_t size = int32_t(files[i].size);
        // The file is read whole, in pieces, and written in one go: the card puts a file written
        // whole in place only once all of it is there, so a copy that fails midway never leaves
        // a cut file on the other card.
        uint8_t* whole = static_cast<uint8_t*>(gameHeapMemalign(64, size_t(size > 0 ? size : 1)));
        if (!whole) return false;
        int32_t offset = 0;
        bool ok = true;
        // The body runs once even for an empty file, with a piece of 0 bytes, so that file is
        // still checked on the source and then created on the target. A file of 150000 bytes takes
        // pieces of 65536, 65536 and 18928.
        do {
            int32_t piece = std::min(kPiece, size - offset);
            // A short read counts as a failure, since the rest of the piece would be uninitialised
            // memory.
            if (memcardReadFile(fromCard, path.c_str(), whole + offset, offset, piece) != kMemcardDone ||
                memcardBytesRead(fromCard) != piece) {
                ok = false;
                break;
            }
            offset += piece;
            report(progress, context, done + share * (size > 0 ? float(offset) / float(size) : 1.0f));
        } while (offset < size);
        // The write is skipped after a failed read, and the block is freed on both ways before the
        // result is looked at.
        ok = ok && memcardWriteFile(toCard, path.c_str(), whole, size) == kMemcardDone;
        gameHeapFree(whole);
        if (!ok) return false;
        done += share;
    }
    if (memcardSetFileInfo(toCard, dirPath(*this).c_str(), &entry, 4) != kMemcardDone) return false;
    report(progress, context, 1.0f);
    return true;
}

// The files go first, because a card directory can be deleted only once it is empty. A failure
// midway does not bring back the files already deleted.
bool MemorycardFile::remove(int card, MemorycardProgress progress, void* context) const {
    report(progress, context, 0.1f);
    MemcardEntry files[kMemorycardDirFiles];
    int n = listFiles(card, files);
    if (n < 0) return false;
    float done = 0.1f;
    for (int i = 0; i < n; ++i) {
        if (isDots(files[i].name)) continue;
        if (memcardDelete(card, inDir(*this, files[i].name).c_str()) != kMemcardDone) return false;
        // n counts the dot entries too, so the bar stops short of 0.9 and then jumps to 1: with
        // three files among five entries it reaches 0.1 + 3 * 0.16 = 0.58.
        done += 0.8f / float(n);
        report(progress, context, done);
    }
    if (memcardDelete(card, dirPath(*this).c_str()) != kMemcardDone) return false;
    report(progress, context, 1.0f);
    return true;
}

// Changes only the entry in memory. The clock comes as packed decimal, two digits to a byte, so
// 0x59 becomes 5 * 10 + 9 = 59. The two-digit year counts from 2000 and is stored low byte first:
// 2024 is 0x07E8, stored as E8 07.
void MemorycardFile::setTimesNow() {
    uint8_t bcd[8] = {};
    rtc_from_seconds(bcd, uint64_t(clock_now_console()), 0);
    auto value = [](uint8_t b) { return uint8_t((b >> 4) * 10 + (b & 15)); };
    uint8_t t[8] = {0, value(bcd[1]), value(bcd[2]), value(bcd[3]), value(bcd[5]), value(bcd[6]), 0, 0};
    uint16_t year = uint16_t(2000 + value(bcd[7]));
    t[6] = uint8_t(year);
    t[7] = uint8_t(year >> 8);
    std::memcpy(entry.created, t, 8);
    std::memcpy(entry.modified, t, 8);
}

// Saves with an "icon.sys".

int32_t MemorycardPS2File::titleLineBreak() const { return lineBreak >= 2 && lineBreak <= 32 ? lineBreak : 64; }

// Nothing in the object changes until both the read and the parsing have succeeded, so after a
// failure it can simply be tried again.
bool MemorycardPS2File::loadHeader(int card) {
    uint8_t bytes[kIconSysRead];
    if (memcardReadFile(card, inDir(*this, "icon.sys").c_str(), bytes, 0, int(kIconSysRead)) != kMemcardDone ||
        memcardBytesRead(card) < int32_t(kIconSysRead)) {
        return false;
    }
    IconSys sys;
    if (!iconSysRead(bytes, sizeof bytes, &sys)) return false;
    std::memcpy(iconSys, bytes, sizeof iconSys);
    // The names kept are the checked ones; a refused name is kept empty.
    for (int i = 0; i < 3; ++i) {
        std::memset(iconSys + 0x104 + 64 * i, 0, 64);
        // The three name fields start at 0x104, 0x144 and 0x184, and the last ends exactly at byte
        // 452. loadIcon later reads 32 bytes from each, so no more than that is stored.
        std::memcpy(iconSys + 0x104 + 64 * i, sys.icons[i].data(), std::min<size_t>(sys.icons[i].size(), 32));
    }
    TidyTitle t = tidyIconSysTitle(sys.title, sys.lineBreak);
    title = t.text;
    lineBreak = t.lineBreak;
    headerLoaded = 1;
    return true;
}

// The game's own saves.

MemorycardKZ8File::MemorycardKZ8File(int32_t index, const MemcardEntry* e) : MemorycardPS2File(index, e) {
    // An index of -1 marks a save that is not on a card yet; write tests the same value to choose
    // between creating and overwriting.
    if (index != -1) return;
    // Made to be written: the template's description, a valid (empty) summary.
    headerLoaded = 1;
    shown = 1;
    summaryValid = 1;
    // Without a template the description stays all zero.
    if (g_templateLoaded) std::memcpy(iconSys, g_template, sizeof iconSys);
}

// Replaces the base version entirely: only the 96-byte summary is read, while iconSys and title
// stay as they were. The summary is what the filter, the name key and the licence test work from.
bool MemorycardKZ8File::loadHeader(int card) {
    uint8_t bytes[96];
    if (memcardReadFile(card, inDir(*this, "thumbnail").c_str(), bytes, 0, 96) != kMemcardDone ||
        memcardBytesRead(card) < 96) {
        return false;
    }
    std::memcpy(summary.bytes, bytes, 96);
    headerLoaded = 1;
    summaryValid = 1;
    return true;
}

int64_t MemorycardKZ8File::keyOf(size_t carAt, size_t courseAt) const {
    int64_t car = carTableRow(summary.u64(carAt));
    // The car row takes bits 0 to 11, the course row 12 to 20, valueA 21 to 25, and valueB starts
    // at 26. Car 5, course 3, valueA 2 and valueB 1 give 5 + 12288 + 4194304 + 67108864 =
    // 71315461.
    int64_t course = courseTableRow(summary.u64(courseAt));
    // Rows of -1 spill into the higher bits as they are; the name keeps the low 30.
    return car | course << 12 | int64_t(summary.valueA()) << 21 | int64_t(summary.valueB()) << 26;
}

// A criterion of 0 matches anything, so a code or value of 0 cannot be searched for. With acceptsR
// a kind is also found under the letter 'R'. The course offset comes before the car offset here,
// the reverse of keyOf.
bool MemorycardKZ8File::matchOwn(char want, bool acceptsR, size_t courseAt, size_t carAt, uint64_t courseCode,
                                 uint64_t carCode, int32_t valueA, int32_t valueB) {
    if (want == 0) {
        shown = 1;
    } else if (want == letter() || (acceptsR && want == 'R')) {
        shown = (courseCode == 0 || courseCode == summary.u64(courseAt)) &&
                (carCode == 0 || carCode == summary.u64(carAt)) && (valueA == 0 || valueA == summary.valueA()) &&
                (valueB == 0 || valueB == summary.valueB());
    } else {
        shown = 0;
    }
    return shown != 0;
}

// The second line is the player's comment in full-width characters; the game save has none.
// lineBreak counts the EUC bytes of the first line, which is where the second begins.
void MemorycardKZ8File::setNewTitle() {
    std::string first = cardText(titleText1());
    std::string second = letter() == 'G' ? std::string() : fullWidthEuc(summary.comment());
    title = first + second;
    lineBreak = int32_t(first.size());
}

// Estimates the room a new save takes before anything is written, and keeps the result in
// clusters. With 5000 bytes of data and one icon file of 30000 bytes: 5 + 2 + 30 + (1 + 4) / 2 + 1
// = 40. An icon file that cannot be read adds no size but still counts as a directory entry.
int32_t MemorycardKZ8File::neededClusters(int32_t dataSize) {
    int32_t icons = 0, iconClusters = 0;
    for (const char* const* f = iconFiles(); *f; ++f) {
        uint32_t size = 0;
        uint8_t* bytes = gameFile(*f, &size);
        if (bytes) gameHeapFree(bytes);
        iconClusters += ceilKB(size);
        ++icons;
    }
    clusters = ceilKB(uint64_t(dataSize)) + 2 + iconClusters + (icons + 4) / 2 + 1;
    return clusters;
}

namespace {

// Builds "icon.sys" of a new save: the object's description with the title in Shift_JIS and
// the icon names, then 512 zero bytes.
void buildIconSys(const MemorycardKZ8File& f, const std::string names[3], uint8_t out[kIconSysFile]) {
    std::memset(out, 0, kIconSysFile);
    std::memcpy(out, f.iconSys, kIconSysRead);
    std::string sjis = eucToShiftJis(f.title);
    std::memset(out + 0xC0, 0, 68);
    // At most 67 of the 68 title bytes are copied, so the field stays zero-ended.
    std::memcpy(out + 0xC0, sjis.data(), std::min<size_t>(sjis.size(), 67));
    // The break is measured again after conversion, because a character can differ in length:
    // half-width katakana take two bytes in EUC-JP but one in Shift_JIS. A negative lineBreak
    // counts as 0. The length is stored low byte first.
    std::string firstSjis = eucToShiftJis(f.title.substr(0, size_t(std::max(f.lineBreak, 0))));
    out[6] = uint8_t(firstSjis.size());
    out[7] = uint8_t(firstSjis.size() >> 8);
    for (int i = 0; i < 3; ++i) {
        std::memset(out + 0x104 + 64 * i, 0, 64);
        std::memcpy(out + 0x104 + 64 * i, names[i].data(), std::min<size_t>(names[i].size(), 63));
    }
}

}  // namespace

// Has three paths: a new save gets a name, a directory, icons and icon.sys; a listed save other
// than the game save moves to a new name; the game save is written over in place. The first and
// the last share the ending that writes the data and then the thumbnail. The summary must be
// filled in beforehand, since the name key, the title and the icon choice can depend on it.
bool MemorycardKZ8File::write(int card, const void* data, int32_t size, bool formatFirst, MemorycardProgress progress,
                              void* context) {
    // No path has to add up to this number exactly; the loops at the end report the remaining
    // steps so that the bar reaches 1.
    const float steps = formatFirst ? 11.0f : 9.0f;
    int step = 0;
    auto advance = [&] { report(progress, context, float(++step) / steps); };
    // Must come before buildIconSys, which takes title and lineBreak from the object.
    setNewTitle();
    if (formatFirst) {
        // As in copyTo, a card that is already formatted is refused, not formatted again.
        if (memcardIsFormatted(card) || memcardFormat(card) != kMemcardDone) return false;
        advance();
        advance();
    }
    // A fresh name for the kinds named by their key; the game save has one name.
    auto freshName = [&](std::string* out) {
        if (letter() == 'G') {
            *out = memorycardSerialPrefix() + "GAMEDATA";
            return true;
        }
        // The key fills the low 30 bits of the encoded value and the running number the 12 bits
        // above it.
        int64_t key = nameKey() & 0x3FFFFFFF;
        int start = int(g_random() * 4095.0f);
        for (int i = 0; i < kNameTries; ++i) {
            // The mask wraps the search round: from a start of 4000, the try with i = 96 gives
            // number 0. Starting at a random place means that saves with equal keys seldom meet a
            // taken name at once.
            int64_t number = (start + i) & 0xFFF;
            std::string candidate = encodeSaveName(letter(), key | number << 30);
            MemcardEntry e;
            // When the listing fails it is unknown whether the name is free, so the search ends
            // instead of risking another save.
            if (memcardListDir(card, ("/" + candidate).c_str(), &e, 0, 1) != kMemcardDone) return false;
            if (memcardListedCount(card) == 0) {
                *out = candidate;
                return true;
            }
        }
        gamePrintf("PC: memory card: no free name for a new %c save\n", letter());
        return false;
    };
    if (listingIndex == -1) {
        std::string newName;
        if (!freshName(&newName)) return false;
        // Cleared first and filled to one byte less than its size, so the name stays zero-ended.
        // The paths below are built from it.
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, newName.data(), std::min(newName.size(), sizeof entry.name - 1));
        advance();
        if (memcardMakeDir(card, dirPath(*this).c_str()) != kMemcardDone) return false;
        advance();
        std::string names[3];
        int k = 0;
        for (const char* const* f = iconFiles(); *f && k < 3; ++f, ++k) {
            uint32_t bytes = 0;
            uint8_t* icon = gameFile(*f, &bytes);
            if (!icon) {
                gamePrintf("PC: memory card: the icon file %s cannot be read\n", *f);
                return false;
            }
            char fileName[16];
            std::snprintf(fileName, sizeof fileName, "icon%d.ico", k);
            int32_t r = memcardWriteFile(card, inDir(*this, fileName).c_str(), icon, int(bytes));
            gameHeapFree(icon);
            if (r != kMemcardDone) return false;
            names[k] = fileName;
        }
        // Unused places repeat the last icon: with one file, all three names become "icon0.ico",
        // so the copy and delete views show the normal icon.
        for (int i = k; i < 3; ++i) names[i] = k > 0 ? names[k - 1] : std::string();
        advance();
        uint8_t sys[kIconSysFile];
        buildIconSys(*this, names, sys);
        if (memcardWriteFile(card, inDir(*this, "icon.sys").c_str(), sys, int(kIconSysFile)) != kMemcardDone) {
            return false;
        }
        advance();
    } else if (letter() != 'G') {
        // An overwrite moves the save to a new name. The new data is written beside the old
        // before anything of the old save goes, so a failure at any step leaves one whole save.
        std::string oldName = name(), newName;
        // Only the local name is new here. entry.name must still be the old one, as the directory
        // on the card has not moved yet.
        if (!freshName(&newName)) return false;
        advance();
        // A write that fails leaves no file (the card puts a file in place only once whole).
        if (memcardWriteFile(card, inDir(*this, newName.c_str()).c_str(), data, size) != kMemcardDone) return false;
        advance();
        // Renaming the directory is the moment the save changes over. With old name A and new name
        // B, the card goes from /A/A to /A/A and /A/B, then to /B/A and /B/B, and at last to /B/B
        // alone.
        if (memcardRename(card, dirPath(*this).c_str(), newName.c_str()) != kMemcardDone) {
            // The new data goes again, so the old save holds only its own files.
            memcardDelete(card, inDir(*this, newName.c_str()).c_str());
            return false;
        }
        // Done only after the rename succeeded; from here on inDir points into the renamed
        // directory.
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, newName.data(), std::min(newName.size(), sizeof entry.name - 1));
        advance();
        if (memcardWriteFile(card, inDir(*this, "thumbnail").c_str(), summary.bytes, 96) != kMemcardDone) return false;
        advance();
        // The old data file still has its former name inside the renamed directory, hence the
        // saved oldName. It goes last, once the new data and summary are in place.
        if (memcardDelete(card, inDir(*this, oldName.c_str()).c_str()) != kMemcardDone) return false;
        while (step < int(steps)) advance();
        return true;
    } else {
        // Stands for the four steps a new save has reported by this point, so that both go on from
        // the same fraction.
        for (int i = 0; i < 4; ++i) advance();
    }
    // Both branches that reach this line have entry.name equal to the directory on the card, and
    // the data file takes that same name.
    if (memcardWriteFile(card, inDir(*this, name()).c_str(), data, size) != kMemcardDone) return false;
    advance();
    advance();
    if (memcardWriteFile(card, inDir(*this, "thumbnail").c_str(), summary.bytes, 96) != kMemcardDone) return false;
    advance();
    while (step < int(steps)) advance();
    return true;
}

bool MemorycardKZ8File::rewriteComment(int card, const std::string& text, MemorycardProgress progress,
                                       void* context) {
    // The summary in memory is changed before the write and keeps the new text even if the write
    // fails. On the card only the thumbnail is rewritten.
    summary.setComment(text);
    report(progress, context, 0.5f);
    if (memcardWriteFile(card, inDir(*this, "thumbnail").c_str(), summary.bytes, 96) != kMemcardDone) return false;
    report(progress, context, 1.0f);
    return true;
}

void* MemorycardKZ8File::read(int card, MemorycardProgress progress, void* context, int32_t* size) {
    if (size) *size = 0;
    memcardTakeResult(card);
    // A negative index means that the object does not stand for a listed save, so there is nothing
    // to read.
    if (listingIndex < 0) return nullptr;
    report(progress, context, 0.1f);
    MemcardEntry e[2];
    std::string path = inDir(*this, name());
    // Room for two entries lets a second match show up; anything but exactly one is refused.
    if (memcardListDir(card, path.c_str(), e, 0, 2) != kMemcardDone || memcardListedCount(card) != 1) return nullptr;
    int32_t bytes = int32_t(e[0].size);
    if (bytes <= 0) return nullptr;
    void* block = gameHeapMemalign(64, size_t(bytes));
    if (!block) return nullptr;
    report(progress, context, 1.0f);
    // A short read also fails, and the block is freed here because the caller gets no pointer to
    // free.
    if (memcardReadFile(card, path.c_str(), block, 0, bytes) != kMemcardDone || memcardBytesRead(card) != bytes) {
        gameHeapFree(block);
        return nullptr;
    }
    report(progress, context, 1.0f);
    if (size) *size = bytes;
    return block;
}

// Here entry.name is the path of a game file, not of a card directory; the card is not touched.
// The size is 0 whenever the result is null.
void* MemorycardKZ8File::readDemo(MemorycardProgress progress, void* context, int32_t* size) {
    report(progress, context, 1.0f);
    uint32_t bytes = 0;
    uint8_t* block = gameFile(name(), &bytes);
    report(progress, context, 1.0f);
    if (size) *size = block ? int32_t(bytes) : 0;
    return block;
}

// The four kinds.

MemorycardGameFile::MemorycardGameFile(int32_t index, const MemcardEntry* e) : MemorycardKZ8File(index, e) {
    // The game save has one fixed name, so a new object can be looked up on a card before it is
    // written. The other kinds get their name only in write.
    if (index != -1) return;
    std::string n = memorycardSerialPrefix() + "GAMEDATA";
    std::memcpy(entry.name, n.data(), std::min(n.size(), sizeof entry.name - 1));
}

bool MemorycardGameFile::matchFilter(char want, uint64_t, uint64_t, int32_t, int32_t) {
    shown = want == 'G' || want == 0;
    return shown != 0;
}

// In replays the car code is at offset 16 and the course code at 24; settings have them at 8 and
// 16. The same offsets stand in each kind's nameKey, with the car first, and must be changed
// together.
bool MemorycardReplayFile::matchFilter(char want, uint64_t course, uint64_t car, int32_t a, int32_t b) {
    return matchOwn(want, false, 24, 16, course, car, a, b);
}
bool MemorycardBestlapReplayFile::matchFilter(char want, uint64_t course, uint64_t car, int32_t a, int32_t b) {
    // True lets best-lap replays appear in a search for 'R' beside the ordinary replays.
    return matchOwn(want, true, 24, 16, course, car, a, b);
}
bool MemorycardSettingFile::matchFilter(char want, uint64_t course, uint64_t car, int32_t a, int32_t b) {
    return matchOwn(want, false, 16, 8, course, car, a, b);
}

const char* const* MemorycardGameFile::iconFiles() const {
    static const char* const files[] = {"menu/icon/ICON_q_line.ico", nullptr};
    return files;
}
const char* const* MemorycardReplayFile::iconFiles() const {
    static const char* const files[] = {"menu/icon/ICON_full.ico", nullptr};
    return files;
}
const char* const* MemorycardBestlapReplayFile::iconFiles() const {
    static const char* const licenceFiles[] = {"menu/icon/ICON_license.ico", nullptr};
    static const char* const files[] = {"menu/icon/ICON_best.ico", nullptr};
    // licence() looks at valueA in the summary, so that must be set before the size is estimated
    // or the save is written.
    return licence() ? licenceFiles : files;
}
const char* const* MemorycardSettingFile::iconFiles() const {
    static const char* const files[] = {"menu/icon/ICON_setting.ico", nullptr};
    return files;
}

namespace {

// Builds in the caller's storage when given, else on the heap. The same choice must be passed to
// endMemorycardFile later.
template <class Kind>
Kind* placed(void* storage, int32_t index, const MemcardEntry* e) {
    return storage ? new (storage) Kind(index, e) : new Kind(index, e);
}

// The constructor fills in defaults when the index is -1, so the fields it presets are overwritten
// afterwards with those of the source.
template <class Kind>
MemorycardFile* cloneOwn(const Kind& from, void* storage) {
    Kind* to = placed<Kind>(storage, from.listingIndex, &from.entry);
    // Copied field by field: the cell links stay the new object's own.
    std::memcpy(to->iconSys, from.iconSys, sizeof to->iconSys);
    to->title = from.title;
    to->lineBreak = from.lineBreak;
    to->summary = from.summary;
    to->summaryValid = from.summaryValid;
    to->clusters = from.clusters;
    to->headerLoaded = from.headerLoaded;
    to->shown = from.shown;
    to->failures = from.failures;
    // Needed although the entry was already passed in: for index -1 the game save's constructor
    // puts its fixed name over it.
    std::memcpy(to->entry.name, from.entry.name, sizeof to->entry.name);
    return to;
}

}  // namespace

MemorycardFile* MemorycardGameFile::clone(void* s) const { return cloneOwn(*this, s); }
MemorycardFile* MemorycardReplayFile::clone(void* s) const { return cloneOwn(*this, s); }
MemorycardFile* MemorycardBestlapReplayFile::clone(void* s) const { return cloneOwn(*this, s); }
MemorycardFile* MemorycardSettingFile::clone(void* s) const { return cloneOwn(*this, s); }

// Another program's save.

MemorycardOtherPS2File::~MemorycardOtherPS2File() {
    // Each object that has a model holds one reference to it, as clones share the model.
    if (model) cardIconRelease(model, false);
}

MemorycardFile* MemorycardOtherPS2File::clone(void* storage) const {
    auto* to = placed<MemorycardOtherPS2File>(storage, listingIndex, &entry);
    copyBaseTo(to);
    std::memcpy(to->iconSys, iconSys, sizeof iconSys);
    to->title = title;
    to->lineBreak = lineBreak;
    to->tried = tried;
    to->model = model;
    // The clone shares the model instead of loading it again; its own reference balances the
    // release in its destructor.
    if (model) ++model->referenceCount;
    return to;
}

void MemorycardOtherPS2File::releaseResources() {
    // Nothing of this object is drawn from here on; the model itself goes with releaseIcon.
}

void MemorycardOtherPS2File::releaseIcon(int flag) {
    if (!model) return;
    cardIconRelease(model, flag != 0);
    // Cleared so that the destructor does not release the same reference a second time.
    model = nullptr;
}

// True means that the request is settled, even if there is no icon to show; false means that the
// card could not deliver the file. tried is set for cases where another attempt would not help,
// and iconTried reports it.
bool MemorycardOtherPS2File::loadIcon(int card, int which) {
    if (!headerLoaded) {
        tried = 1;
        return true;
    }
    if (which < 0 || which > 2) which = 0;
    const std::string normal = cString(iconSys + 0x104, 32);
    const std::string wanted = cString(iconSys + 0x104 + 64 * which, 32);
    // A loaded normal icon is enough when the copy or delete view names the same file. This also
    // ensures that the normal load below runs only while model is null, so no reference is
    // overwritten.
    if (model && (which == 0 || wanted == normal)) return true;
    if (wanted.empty()) {
        tried = 1;
        return true;
    }
    std::string path = iconSysIconPath(name(), wanted);
    MemcardEntry e[2];
    if (path.empty() || memcardListDir(card, path.c_str(), e, 0, 2) != kMemcardDone || memcardListedCount(card) != 1) {
        return false;
    }
    uint32_t size = e[0].size;
    // An empty or oversized file and a failed allocation all end as a null pointer, which counts
    // as tried with no model.
    uint8_t* bytes = size == 0 || size > kIconFileLimit ? nullptr : static_cast<uint8_t*>(gameHeapMemalign(64, size));
    if (!bytes) {
        tried = 1;
        return true;
    }
    if (memcardReadFile(card, path.c_str(), bytes, 0, int(size)) != kMemcardDone ||
        uint32_t(memcardBytesRead(card)) != size) {
        gameHeapFree(bytes);
        return false;
    }
    IconSys sys;
    CardIconLights lights{};
    // If the description cannot be parsed, the lights stay zero and the model is still loaded.
    if (iconSysRead(iconSys, sizeof iconSys, &sys)) iconSysLights(sys, &lights);
    CardIconModel* m = nullptr;
    if (which == 0) {
        int error = 0;
        m = cardIconLoad(bytes, size, &lights, &error);
        if (m) cardIconSetBackground(m, sys.corners, sys.transparency);
        model = m;
        // No room in the icon heap: not tried yet, so that the file manager can make room by
        // letting a model farther from the cursor go.
        if (m || error != 2) tried = 1;
    } else {
        // The copy and delete icons, 1 and 2, go to slots 0 and 1. They are not stored in model
        // and do not touch tried.
        m = cardIconSlotLoad(which - 1, bytes, size, &lights);
        if (m) cardIconSetBackground(m, sys.corners, sys.transparency);
    }
    gameHeapFree(bytes);
    return true;
}

// The older console's save.

bool MemorycardPS1File::loadHeader(int card) {
    // There is no icon.sys here: the title is read from the start of the data file itself, 64
    // bytes of Shift_JIS from offset 4, and converted to EUC-JP like the titles of the other
    // saves.
    uint8_t bytes[512];
    if (memcardReadFile(card, inDir(*this, name()).c_str(), bytes, 0, 512) != kMemcardDone ||
        memcardBytesRead(card) < 512) {
        return false;
    }
    std::memcpy(header, bytes, sizeof header);
    title = shiftJisToEuc(cString(header + 4, 64));
    headerLoaded = 1;
    return true;
}

MemorycardFile* MemorycardPS1File::clone(void* storage) const {
    auto* to = placed<MemorycardPS1File>(storage, listingIndex, &entry);
    copyBaseTo(to);
    std::memcpy(to->header, header, sizeof header);
    to->title = title;
    return to;
}

std::string MemorycardDamageFile::titleText() const { return cardText(9); }

MemorycardFile* MemorycardDamageFile::clone(void* storage) const {
    auto* to = placed<MemorycardDamageFile>(storage, listingIndex, &entry);
    copyBaseTo(to);
    return to;
}

MemorycardFile* MemorycardDummyFile::clone(void* storage) const {
    // A deleted placeholder clones as a plain one.
    auto* to = storage ? new (storage) MemorycardDummyFile() : new MemorycardDummyFile();
    copyBaseTo(to);
    return to;
}

// Making and ending.

size_t memorycardFileCellSize() {
    // A kind added to makeMemorycardFile or placed in a pool cell must be listed here too, or its
    // object could run past the end of a cell.
    size_t sizes[] = {sizeof(MemorycardGameFile), sizeof(MemorycardReplayFile), sizeof(MemorycardBestlapReplayFile),
                      sizeof(MemorycardSettingFile), sizeof(MemorycardOtherPS2File), sizeof(MemorycardPS1File),
                      sizeof(MemorycardDamageFile), sizeof(MemorycardDummyFile), sizeof(MemorycardDeletedFile)};
    size_t biggest = *std::max_element(std::begin(sizes), std::end(sizes));
    // Rounds up to a multiple of 64, so 1000 becomes 1024, and cells laid end to end keep a
    // 64-byte alignment.
    return (biggest + 63) & ~size_t(63);
}

MemorycardFile* makeMemorycardFile(void* storage, int32_t index, const MemcardEntry& e) {
    // The attribute is tested before the name, so an older console's save is recognised whatever
    // it is called.
    if (e.attributes & kOlderConsoleSave) return placed<MemorycardPS1File>(storage, index, &e);
    if (isOwnSaveName(e.name)) {
        // The letter at index 12 means something only once isOwnSaveName has accepted the name. An
        // own name with an unknown letter becomes a damaged file, not another program's save.
        switch (e.name[12]) {
        case 'B': return placed<MemorycardBestlapReplayFile>(storage, index, &e);
        case 'G': return placed<MemorycardGameFile>(storage, index, &e);
        case 'R': return placed<MemorycardReplayFile>(storage, index, &e);
        case 'S': return placed<MemorycardSettingFile>(storage, index, &e);
        default: return placed<MemorycardDamageFile>(storage, index, &e);
        }
    }
    return placed<MemorycardOtherPS2File>(storage, index, &e);
}

MemorycardFile* makeDamagedFile(void* storage, int32_t index, const MemcardEntry& e) {
    return placed<MemorycardDamageFile>(storage, index, &e);
}

// The destructor is virtual, so both ways run the kind's own clean-up. For a pool cell only the
// object ends; the memory stays with its owner.
void endMemorycardFile(MemorycardFile* file, bool inStorage) {
    if (!file) return;
    if (inStorage) file->~MemorycardFile();
    else delete file;
}

bool loadIconSysTemplate() {
    uint32_t size = 0;
    uint8_t* bytes = gameFile("menu/icon/icon.sys", &size);
    // Cleared before the checks, so a failed reload also stops the use of a template loaded
    // earlier.
    g_templateLoaded = false;
    if (!bytes) return false;
    // A shorter file would make the copy below read past its end; a longer one is accepted and
    // only its start is kept.
    if (size < kIconSysRead) {
        gamePrintf("PC: menu/icon/icon.sys is %u bytes, shorter than %u: not used\n", unsigned(size),
                   unsigned(kIconSysRead));
        gameHeapFree(bytes);
        return false;
    }
    std::memcpy(g_template, bytes, kIconSysRead);
    gameHeapFree(bytes);
    g_templateLoaded = true;
    return true;
}

void memorycardSetFieldWait(void (*wait)(int fields)) { g_fieldWait = wait ? wait : gameFieldWait; }
void memorycardFieldWait(int fields) { g_fieldWait(fields); }
void memorycardSetRandom(float (*random)()) { g_random = random ? random : rvgRandom; }

}  // namespace kzqx_menu
