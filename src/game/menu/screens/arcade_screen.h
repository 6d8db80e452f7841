// The arcade menu: the screen from which every arcade race is chosen. Its control runs the top,
// level and goodies pages through the page manager and the course, class, car and compulsory
// pages as loops of its own over the selection rules (arcade_rules.h), shows the single race's
// history markers, fades each page in and out through one rectangle over everything, and hands
// the decided choice to the game loop through the result and the game status's menu state.
#pragma once

#include <cstdint>

#include "game/menu/arcade/arcade_rules.h"
#include "game/menu/framework/button_list.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

class omk1394;

namespace kzqx_menu {

class Item;

class CircleGauge;
class IpicArchive;
class MpegImage;

// The pages' background movies: the top page's, the level page's, the course and class pages'
// and the car pages' (also the link battle's wait).
enum ArcadePageMovie { kMovieTop, kMovieLevel, kMovieCourse, kMovieClass, kMovieCars, kPageMovies };

// The arcade menu's renderer: advances the menu movie player, then the render base's draw.
class ArcadeRender : public RenderBase {
public:
    void draw(FrameBuffer* frame) override;
};

// The level page's list: easy, normal and hard, the third showing pro while both paging keys
// are held.
class LevelButtonList : public ButtonList {
public:
    LevelButtonList(int orientation, int wrap, PageLayout* layout, float cx, float cy, float w, float h,
                    LinkPageRecord page, int* level);
    void decide() override;
    void onPad(const MenuPad& pad) override;
    // The pad reader's held buttons of this frame (the list sees only the menu pad).
    uint32_t held = 0;
    bool proShown = true;

private:
    void rebindThird(const char* button, const char* focus);
    int* level_;
};

// The goodies page's list: a plain button list of the page's buttons.
class GoodiesButtonList : public ButtonList {
public:
    using ButtonList::ButtonList;
};

class ArcadeControl : public ControlBase {
public:
    static constexpr uint32_t kHeapBlock = 14680064;
    static constexpr uint32_t kCarModelBuffer = 688128;
    static constexpr int kMaxItems = 160;

    ArcadeControl(ArcadeMenuResult* result, const ArcadeSources& sources);
    ~ArcadeControl() override;
    ArcadeControl(const ArcadeControl&) = delete;
    ArcadeControl& operator=(const ArcadeControl&) = delete;

    // Load, set up, choose, commit, unload: 1 when a choice was made.
    int run();
    int chooseGame();
    void commit(int decided);
    int runFrame() override;
    // A frame whose pad the current page step reads (`listening` is set while it runs).
    int pollFrame();
    // The control of the arcade screen being shown, or null.
    static ArcadeControl* running();

    int topPage(bool forward);
    int levelPage(bool forward);
    int goodiesPage(bool forward);
    int selectCourse(bool forward);
    int selectClass(bool forward);
    int selectCar(bool forward);
    int selectCompulsory(bool forward);
    // The two-player car page: both players choose at once, each on his own pad; 1 when both
    // are ready, 0 when one cancelled out of his first step.
    int selectCars2p(bool forward);

    // The link battle: connect to the other consoles, wait for them, choose the course, class and
    // car together and exchange the choices; 1 when a link race was agreed.
    int flowLinkBattle(bool resume);
    int linkConnect();
    int linkWaitOthers();
    int linkExchange();
    // The set-up exchange of this console's choice and options with the others'; 1 when every
    // console's was taken, the agreed course in `course`.
    int exchangeChoices(omk1394& node, int* course);
    // One frame of the course or class page in a link battle, with the page's answer to a pad
    // event (none on a quiet frame): -1 the page goes on, else its result.
    int linkPageFrame(class LinkPageChoice& choice, const ArcadeStepAnswer* a, bool coursePage, SmartIndexT<int>& index,
                      int count);

    void showLevelMarker();
    void hideLevelMarker();
    void showAreaMarker();
    void hideAreaMarker();
    void showClassMarker();
    void hideClassMarker();

    // The page's own items (the marks, texts and pictures a page step builds), for the step
    // to delete when it leaves.
    Item* addItem(const char* name, ItemRecord rectangle = {});
    void deleteItems();
    int itemCount() const { return itemCount_; }
    Item* item(int i) const { return i >= 0 && i < itemCount_ ? items_[i] : nullptr; }
    Item* marker(int which) const { return markers_[which]; }
    // What the car page shows of the shown car beside its items (the colour chips, the figure
    // texts, the drive layout and the dimension ticker), rebuilt when the car changes; and the
    // car pages' blur.
    int carShowCount() const { return carShowCount_; }
    Object* carShow(int i) const { return i >= 0 && i < carShowCount_ ? carShow_[i] : nullptr; }
    class Blur2D* blur() const { return blur_; }
    // The car page's 3-D car, null when none is shown.
    class Car* menuCar() const { return menuCar_; }
    // A page's background movie, logged; and the course or class page's own movie of its entry,
    // started on the fifth frame without a pad event after a move (the first such frame when
    // the page opens) when the game files hold it.
    void startMovie(ArcadePageMovie movie);
    void entryMovieOpened();
    void entryMovieFrame(const char* name, bool padEvent);
    // The course and class pages' picture items, set by their factories as the page is built.
    MpegImage* coursePicture = nullptr;
    MpegImage* classPicture = nullptr;
    // Shows the still of that name in a picture item: the course still of the PC's store, else
    // the picture of the stills archive; the item stays empty without either.
    void showStill(MpegImage* picture, int slot, const char* name);
    // The stills archive "stream/course.ipic", null when the game files lack it.
    const IpicArchive* stills() const { return stills_; }

    ArcadeMenuResult* result;
    ArcadeSelection selection;
    // The second player's menu pad (channel 21), read while the two-player car page runs.
    MenuControl menu2;
    ArcadeRender render;
    PageManager pages;
    bool resumeLink = false;
    bool listening = false;
    // Set when a bus reset was reported during the link battle: its flow starts again.
    int32_t endFlag = 0;

private:
    void fadeIn();
    void fadeOut();
    // Steps the page manager a frame at a time until its page ends; 1 when it was decided.
    int stepPages();
    void setAndBuild(const char* page);
    void leavePage();
    void showMarker(int which, const char* recordName);
    void hideMarker(int which);
    void buildCourseItems();
    void buildClassItems();
    void buildCarItems(int step);
    void buildCompulsoryItems();
    void buildCarShow();
    void addCarShow(Object* object);
    void deleteCarShow();
    void startBlur();
    void deleteBlur();
    void placeCrossBar(int column, int row);
    int podRaceFlow();
    int readPadEvent(ArcadePadEvent* event);
    friend class TwoPlayerHalf;
    void answer(const ArcadeStepAnswer& a);

    class Transitive* fade_ = nullptr;
    uint8_t* carModels_[2] = {};
    Item* items_[kMaxItems] = {};
    int itemCount_ = 0;
    Item* markers_[3] = {};  // level, area, class
    ItemRecord history_[17];
    bool historyFound_ = false;
    char historyPath_[64] = {};
    class Cross* crossBar_ = nullptr;
    static constexpr int kCarShowObjects = 12;
    Object* carShow_[kCarShowObjects] = {};
    int carShowCount_ = 0;
    class Blur2D* blur_ = nullptr;
    class Car* menuCar_ = nullptr;
    uint8_t* stillsBytes_ = nullptr;
    IpicArchive* stills_ = nullptr;
    // Fields without a pad event still to wait before the entry's movie; -1 none pending.
    int entryMovieWait_ = -1;
    // At the load: the stills archive, the movie player opened and its decoder given the car
    // pages' movie first; at the commit the movie stops; at the unload the stills go.
    void openPictures();
    void closeMovie();
    void freeStills();
};

// A car's short name: the car code of a category car, the label of a garage car.
const char* arcadeCarShortName(ArcadeSelection& selection, int player, int i);
// The car of a player's entry into the car holder; its colour range follows it (a garage car's
// own colour alone, else the car's colours).
void arcadeShowEntryCar(ArcadeSelection& selection, int player);
// The shown car's gauges that the layout places (handling, top speed, acceleration, each name
// followed by `suffix`), made into out (room for three); their count.
int arcadeCarGauges(const PageLayout* layout, const char* suffix, CircleGauge** out);

// Runs the arcade menu until it hands back a race (1) or is left (0), serving the guest garage
// load and the ending movies between its runs.
int runArcadeMenu(ArcadeMenuResult* result);
// One control over a menu heap of its own.
int runArcadeControl(ArcadeMenuResult* result);

// The sources the game's arcade menu reads (the game sets them once its databases are loaded).
void setArcadeSources(const ArcadeSources& sources);
const ArcadeSources& arcadeSources();

// What the arcade menu's run asks of the game around the control: the file loader thread, the
// guest garage's card load and the ending movies. Tests leave them unset.
struct ArcadeRunHooks {
    void (*startLoader)() = nullptr;
    void (*stopLoader)() = nullptr;
    void (*loadGuestGarage)() = nullptr;
    void (*playMovie)(const char* file) = nullptr;
};
void setArcadeRunHooks(const ArcadeRunHooks& hooks);

}  // namespace kzqx_menu
