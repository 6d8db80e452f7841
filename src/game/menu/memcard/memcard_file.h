// One save directory of a memory card as the memory-card screens see it: what kind of save it
// is (the game's own four kinds, another program's save, an older console's save, a damaged
// one, or a placeholder), its header for the file browser, its icon, and for the game's own
// kinds how to write, read, copy and delete it. All card access goes through the library front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/file/memcard_library.h"
#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

struct CardIconModel;

// The 96-byte information block of the game's own saves, stored as the file "thumbnail".
struct MemorycardFileInfo {
    uint8_t bytes[96];

    int32_t summaryKind() const { return i32(0); }
    uint64_t u64(size_t at) const;
    int32_t i32(size_t at) const;
    void setI32(size_t at, int32_t v);
    void setU64(size_t at, uint64_t v);
    std::string comment() const;  // offset 40, at most 16 characters
    void setComment(const std::string& text);
    std::string modeText() const;  // offset 57, at most 26 characters
    void setModeText(const std::string& text);
    int32_t valueA() const { return i32(84); }  // the race type
    int32_t valueB() const { return i32(88); }  // the race number plus 1, or 0
};
static_assert(sizeof(MemorycardFileInfo) == 96, "the information block is 96 bytes");

// Progress of a card operation, a fraction from 0 to 1, to the caller's context.
using MemorycardProgress = void (*)(float fraction, void* context);

// The picture numbers the screen draws for a file without a 3-D icon of its own.
enum MemorycardPicture : int32_t {
    kPictureGame = 1,
    kPictureReplay = 2,
    kPictureBestLap = 3,
    kPictureSetting = 4,
    kPictureOther = 5,
    kPictureOlder = 6,
    kPictureDamaged = 7,
    kPictureDummy = 9,
    kPictureLicence = 10,
    kPictureDeleted = 12,
};

// How a file draws its icon: the place, size, colour and running time, and the picture drawer
// of the screen's icon set (a picture number of the set at the record's place).
struct MemorycardIconDraw {
    float x = 0, y = 0, width = 64, height = 64;
    float red = 1, green = 1, blue = 1, alpha = 1;
    float time = 0;
    int32_t which = 0;  // 0 the normal icon, 1 the copy, 2 the delete animation
    void (*picture)(void* set, int32_t number, const MemorycardIconDraw& record) = nullptr;
    void* set = nullptr;
};

constexpr int kMemorycardDirFiles = 18;  // files of one save directory a listing takes

class MemorycardFile : public pCell {
public:
    MemorycardFile(int32_t listingIndex, const MemcardEntry* entry);
    ~MemorycardFile() override;

    virtual void releaseResources() {}
    // A new object of the same kind with the same contents, in storage of at least
    // memorycardFileCellSize bytes (the pool's cell), or on the heap when storage is null.
    virtual MemorycardFile* clone(void* storage) const = 0;
    virtual bool isLoaded() const { return headerLoaded != 0; }
    virtual bool matchFilter(char letter, uint64_t courseCode, uint64_t carCode, int32_t valueA, int32_t valueB);
    virtual std::string titleText() const { return std::string(); }
    virtual int32_t titleLineBreak() const { return 64; }
    virtual bool loadHeader(int card) = 0;
    virtual bool iconTried() const { return true; }
    virtual bool hasIconModel() const { return false; }
    virtual bool loadIcon(int, int) { return true; }
    virtual void releaseIcon(int) {}
    // The picture drawn in the icon's place (the drawing itself is the screen's).
    virtual int32_t iconPicture() const { return kPictureOther; }
    // Draws the file's picture through the record's drawer. A 3-D icon model is drawn in an
    // off-screen picture that the renderer does not make yet: such saves show their picture.
    virtual void drawIcon(const MemorycardIconDraw& record) const;
    virtual bool write(int card, const void* data, int32_t size, bool formatFirst, MemorycardProgress progress,
                       void* context);
    // The data file read whole into a block of the game heap (the caller frees it); null when
    // it cannot be read.
    virtual void* read(int card, MemorycardProgress progress, void* context, int32_t* size);
    virtual void* readDemo(MemorycardProgress progress, void* context, int32_t* size);
    virtual const char* infoLayerName() const { return "info_other"; }
    // The information block of the game's own kinds once read; null for every other kind.
    virtual const MemorycardFileInfo* ownSummary() const { return nullptr; }

    const char* name() const { return entry.name; }
    // The directory's entries ("." and ".." among them), at most 18; the count or -1.
    int listFiles(int card, MemcardEntry* out) const;
    int existsOnCard(int card) const;
    int dataSizeKB(int card) const;
    bool countClusters(int card);
    bool copyTo(int fromCard, int toCard, bool deleteFirst, bool formatFirst, MemorycardProgress progress,
                void* context) const;
    bool remove(int card, MemorycardProgress progress, void* context) const;
    void setTimesNow();

    int32_t listingIndex;
    MemcardEntry entry;
    int32_t clusters = -1;  // -1 not counted, -2 cannot be counted
    int32_t headerLoaded = 0;
    int32_t shown = 0;
    int32_t failures = 0;

protected:
    void copyBaseTo(MemorycardFile* other) const;
};

// A directory with an "icon.sys": its first 452 bytes.
class MemorycardPS2File : public MemorycardFile {
public:
    using MemorycardFile::MemorycardFile;
    std::string titleText() const override { return title; }
    int32_t titleLineBreak() const override;
    bool loadHeader(int card) override;

    uint8_t iconSys[452] = {};
    std::string title;        // EUC-JP, shown
    int32_t lineBreak = -1;   // byte offset of the title's second line in title
};

// The game's own save: the header is its "thumbnail".
class MemorycardKZ8File : public MemorycardPS2File {
public:
    MemorycardKZ8File(int32_t listingIndex, const MemcardEntry* entry);
    bool isLoaded() const override { return headerLoaded && summaryValid; }
    const MemorycardFileInfo* ownSummary() const override { return summaryValid ? &summary : nullptr; }
    bool loadHeader(int card) override;
    bool write(int card, const void* data, int32_t size, bool formatFirst, MemorycardProgress progress,
               void* context) override;
    void* read(int card, MemorycardProgress progress, void* context, int32_t* size) override;
    void* readDemo(MemorycardProgress progress, void* context, int32_t* size) override;

    // The kind's letter in the directory name, its icon files from the game data (null-ended,
    // at most 3), the 30-bit key put into the name, and the title's first line (card text).
    virtual char letter() const = 0;
    virtual const char* const* iconFiles() const = 0;
    virtual int64_t nameKey() const { return 0; }
    virtual int32_t titleText1() const = 0;

    int32_t neededClusters(int32_t dataSize);
    bool rewriteComment(int card, const std::string& text, MemorycardProgress progress, void* context);
    // The title lines a new save gets (EUC-JP) and their break.
    void setNewTitle();

    MemorycardFileInfo summary{};
    int32_t summaryValid = 0;

protected:
    int64_t keyOf(size_t carAt, size_t courseAt) const;
    bool matchOwn(char letter, bool acceptsR, size_t courseAt, size_t carAt, uint64_t courseCode, uint64_t carCode,
                  int32_t valueA, int32_t valueB);
};

class MemorycardGameFile : public MemorycardKZ8File {
public:
    MemorycardGameFile(int32_t listingIndex, const MemcardEntry* entry);
    MemorycardFile* clone(void* storage) const override;
    bool matchFilter(char letter, uint64_t, uint64_t, int32_t, int32_t) override;
    int32_t iconPicture() const override { return kPictureGame; }
    const char* infoLayerName() const override { return "info_game"; }
    char letter() const override { return 'G'; }
    const char* const* iconFiles() const override;
    int32_t titleText1() const override { return 10; }
};

class MemorycardReplayFile : public MemorycardKZ8File {
public:
    using MemorycardKZ8File::MemorycardKZ8File;
    MemorycardFile* clone(void* storage) const override;
    bool matchFilter(char letter, uint64_t courseCode, uint64_t carCode, int32_t valueA, int32_t valueB) override;
    int32_t iconPicture() const override { return kPictureReplay; }
    const char* infoLayerName() const override { return "info_replay"; }
    char letter() const override { return 'R'; }
    const char* const* iconFiles() const override;
    int64_t nameKey() const override { return keyOf(16, 24); }
    int32_t titleText1() const override { return 11; }
};

class MemorycardBestlapReplayFile : public MemorycardKZ8File {
public:
    using MemorycardKZ8File::MemorycardKZ8File;
    MemorycardFile* clone(void* storage) const override;
    bool matchFilter(char letter, uint64_t courseCode, uint64_t carCode, int32_t valueA, int32_t valueB) override;
    int32_t iconPicture() const override { return licence() ? kPictureLicence : kPictureBestLap; }
    const char* infoLayerName() const override { return "info_best_replay"; }
    char letter() const override { return 'B'; }
    const char* const* iconFiles() const override;
    int64_t nameKey() const override { return keyOf(16, 24); }
    int32_t titleText1() const override { return licence() ? 12 : 13; }
    bool licence() const { return summary.valueA() >= 9 && summary.valueA() <= 14; }
};

class MemorycardSettingFile : public MemorycardKZ8File {
public:
    using MemorycardKZ8File::MemorycardKZ8File;
    MemorycardFile* clone(void* storage) const override;
    bool matchFilter(char letter, uint64_t courseCode, uint64_t carCode, int32_t valueA, int32_t valueB) override;
    int32_t iconPicture() const override { return kPictureSetting; }
    const char* infoLayerName() const override { return "info_setting"; }
    char letter() const override { return 'S'; }
    const char* const* iconFiles() const override;
    int64_t nameKey() const override { return keyOf(8, 16); }
    int32_t titleText1() const override { return 14; }
};

// Another program's save, shown with its own 3-D icon once loaded.
class MemorycardOtherPS2File : public MemorycardPS2File {
public:
    using MemorycardPS2File::MemorycardPS2File;
    ~MemorycardOtherPS2File() override;
    MemorycardFile* clone(void* storage) const override;
    void releaseResources() override;
    bool iconTried() const override { return tried != 0; }
    bool hasIconModel() const override { return model != nullptr; }
    bool loadIcon(int card, int which) override;
    void releaseIcon(int flag) override;
    int32_t iconPicture() const override { return kPictureOther; }

    CardIconModel* model = nullptr;
    int32_t tried = 0;
};

// A save of the older console kind; save-folder cards never list one.
class MemorycardPS1File : public MemorycardFile {
public:
    using MemorycardFile::MemorycardFile;
    MemorycardFile* clone(void* storage) const override;
    std::string titleText() const override { return title; }
    bool loadHeader(int card) override;
    int32_t iconPicture() const override { return kPictureOlder; }

    uint8_t header[512] = {};
    std::string title;
};

class MemorycardDamageFile : public MemorycardFile {
public:
    using MemorycardFile::MemorycardFile;
    MemorycardFile* clone(void* storage) const override;
    std::string titleText() const override;
    bool loadHeader(int) override {
        headerLoaded = 1;
        return true;
    }
    int32_t iconPicture() const override { return kPictureDamaged; }
};

class MemorycardDummyFile : public MemorycardFile {
public:
    MemorycardDummyFile() : MemorycardFile(-2, nullptr) {}
    MemorycardFile* clone(void* storage) const override;
    int32_t titleLineBreak() const override { return 32; }
    bool loadHeader(int) override { return true; }
    int32_t iconPicture() const override { return kPictureDummy; }
    const char* infoLayerName() const override { return nullptr; }
};

class MemorycardDeletedFile : public MemorycardDummyFile {
public:
    int32_t iconPicture() const override { return kPictureDeleted; }
};

// The size of a pool cell that holds any kind.
size_t memorycardFileCellSize();
// A file object of the kind a listed directory is (attribute 0x1000: an older console's save;
// an own name: by its kind letter; else another program's), in storage of the cell size, or on
// the heap when storage is null.
MemorycardFile* makeMemorycardFile(void* storage, int32_t listingIndex, const MemcardEntry& entry);
MemorycardFile* makeDamagedFile(void* storage, int32_t listingIndex, const MemcardEntry& entry);
// Ends a file made in storage (its destructor) or on the heap (delete).
void endMemorycardFile(MemorycardFile* file, bool inStorage);

// The icon description template "menu/icon/icon.sys" (the first 452 bytes are kept); loaded
// each time the memory-card screen starts. False when it cannot be read.
bool loadIconSysTemplate();

// The game's field wait, which tests replace.
void memorycardSetFieldWait(void (*wait)(int fields));
void memorycardFieldWait(int fields);
// The random number (0 to 1) a new name starts from, which tests replace.
void memorycardSetRandom(float (*random)());

}  // namespace kzqx_menu
