// A car's tyres: the size and bounding box of each wheel and the tyre's draw packets, built as
// triangle strips from the tyre's size at three levels of detail (tread band, bevel, sidewall,
// the cap that closes the inside, the shoulder shadow, the brake disc and caliper quads).
#pragma once

#include <cstdint>

#include "game/carmodel/brake_fit.h"
#include "game/carmodel/strip_builder.h"

struct RvgTexRecord;

// What the tyres read of a tyre block ("KZTR"): the tread's repeat count round the tyre and its flags.
struct TyreBlockInfo {
    uint32_t repeat = 1;
    uint32_t flags = 0;  // bit 0 the tread may be blurred, bit 1 a flat-sided tyre
    float material = 0;
    bool present = false;
    const void* textures = nullptr;  // its relocated Tex1 set (texture 0 the tread), null none
};
// Reads a tyre block of `size` bytes; false (logged) when it is too short or, where asked, lacks its magic.
bool tyreBlockRead(const uint8_t* block, uint32_t size, bool checkMagic, TyreBlockInfo& out);

// What the tyres read of a wheel block: bit 0 a model per axle, bit 2 odd wheels mirrored.
struct WheelBlockInfo {
    uint32_t flags = 0;
    bool present = false;
    void* modelSet = nullptr;  // the wheel's model set, null when none is loaded
};

class TireModelBase {
public:
    TireModelBase() { setShape(0.235f, 0.21335f, 0.3f); }
    virtual ~TireModelBase() = default;
    virtual bool isVisible() { return true; }

    void setShape(float width, float rimRadius, float sidewallRatio);
    void setSize(float width, float radius, float sidewallHeight);
    // The wheel (rim) model of the wheel block, in the block's colour; nothing without a block.
    void drawWheel();
    // A wheel block's model for this wheel, in the colour its flags choose.
    void drawWheelModel(const WheelBlockInfo& wheel) const;
    bool odd() const { return (index & 1) != 0; }
    bool mirrored() const { return odd() && (wheel.flags & 4); }
    bool flatSided() const { return (tyre.flags & 2) != 0; }

    int32_t index = 0;
    float sidewallRatio = 0, width = 0, rimRadius = 0, outerRadius = 0;
    float boundingDiameter = 0, boundingRadius = 0;
    float corners[8][3] = {};
    bool needsClipping = false, outerFaceVisible = false;
    TyreBlockInfo tyre;
    WheelBlockInfo wheel;
    uint32_t colour = 0;
};

// The corners (k0 along y, k1 along z) of the brake disc, caliper and hub quads in their strips'
// order; the draw writes the disc's and caliper's positions in the same order.
extern const int kTyreQuadCorners[4][2];

// Packet offsets in the work space; -1 none.
struct TirePacketSet {
    int64_t surface = -1, cap = -1, shoulder = -1, disc = -1, caliper = -1;
    int64_t face = -1;  // level 2: the hexagon standing in for the wheel model
};

class TirePacket {
public:
    virtual ~TirePacket() = default;
    // Builds into the builder; false when the builder ran out of room.
    virtual bool build(TStripBuilder& builder);

    float faceOffset = 0.001f;
    float phase = 0;
    int32_t segments = 30;
    bool sides = true, shoulder = false, inner = true;
    const TireModelBase* owner = nullptr;
    TirePacketSet packets;
    bool built = false;

protected:
    void makeRing();
    void buildSides(TStripBuilder& b);
    virtual void buildTread(TStripBuilder& b);
    void buildShoulder(TStripBuilder& b);
    float ring_[65][2] = {};
};

class RaceTirePacket : public TirePacket {
public:
    bool build(TStripBuilder& builder) override;
    // The cap packet, with the disc's hub when the brake file marks the disc as having one.
    void buildTread(TStripBuilder& builder) override;
    bool withBrakes = true;
    bool levelTwo = false;
    bool hasCaliper = false;
};

class RaceTireModel : public TireModelBase {
public:
    RaceTireModel();
    // The bounding box against the view (false when all eight corners lie outside one plane);
    // notes whether it needs clipping and whether the eye sees the outer face.
    bool isVisible() override;
    // Draws the tyre in the wheel's frame (its centre at the origin, x along the axle); angles
    // in degrees. A negative level request chooses the level by the tyre's projected size.
    void draw(int levelRequest, float steer, float camber, float spin, float brakeGlow, int blurMode, float blurSpin);
    // The far tyre: a black hexagonal prism of the tyre's size.
    void drawFar(float steer, float camber, float spin);
    // Sets the three levels up and builds them; false when the builder ran out of room.
    bool buildPackets(TStripBuilder& builder);
    void clearPackets();
    void setBrakeRecord(float discRadius, float discOffset, float angleDegrees, int discNumber, int caliperNumber);
    // Fits the brake against the tyre's own wheel (levels 0 and 1) and, when given, the menu
    // wheel; the caliper's rectangle comes from the brake file when it is loaded.
    void fitBrake(const WheelModelSource* wheel, const WheelModelSource* menuWheel, const float* caliperRect);
    // The odd wheel of an axle takes the even wheel's fit when their wheel is the same.
    void copyBrakeFit(const RaceTireModel& other) {
        brakeFitRace = other.brakeFitRace;
        brakeFitMenu = other.brakeFitMenu;
        fitWheel = other.fitWheel;
    }
    // Fits against the tyre's own wheel block and, when given, the menu wheel block (its model
    // sets measured by the graphics library's triangle walk); the wheel it was made for is kept.
    void fitBrake(const WheelBlockInfo* menuWheel);
    // The brake fit offset the draws use: the menu wheel's when one was fitted, menu wheels are
    // on and its move is the larger, else the race wheel's.
    float brakeFitInUse() const;
    // The work space the packets' offsets are from; null while none is built.
    void setPacketSpace(uint8_t* space) { space_ = space; }
    const uint8_t* packetSpace() const { return space_; }

    // The menu tyre's packets (levels 0 and 1, 30 segments), built from the menu tyre block into
    // a work space of their own; while menu tyres are on they are drawn at levels 0 and 1, the
    // menu tyre block standing in for the tyre's own.
    bool buildMenuPackets(TStripBuilder& builder, const TyreBlockInfo& menu);
    void clearMenuPackets();
    void setMenuPacketSpace(uint8_t* space) { menuSpace_ = space; }
    const uint8_t* menuPacketSpace() const { return menuSpace_; }
    RaceTirePacket menuLevels[2];
    TyreBlockInfo menuTyre;

    RaceTirePacket levels[3];
    int32_t discIndex = -1, caliperIndex = -1;
    float discRadius = 0, discOffset = 0, caliperAngle = 0;
    float brakeFitRace = 0, brakeFitMenu = 0;
    const void* fitWheel = nullptr;  // the menu wheel's model set the fit was made for; null none
    // The menu wheel chosen for this tyre's next draws (absent: the race wheel).
    WheelBlockInfo menuWheel;

private:
    void drawPacket(RaceTirePacket& packet, int level, float spin, float brakeGlow, int blurMode, float blurSpin);
    void placeQuad(bool caliper, float spin);
    uint8_t* space_ = nullptr;
    uint8_t* menuSpace_ = nullptr;
};

// What the tyre draws share: whether levels of detail are on, the projection's scale (focal
// distance in pixels), and the brake file with its textures (null: no discs drawn).
struct TyreDrawSettings {
    bool levelsOn = true;
    float projectionScale = 320.0f;
    // The environment texture the far wheel faces are drawn with; null: none, and those faces
    // are left out rather than drawn with whatever texture was bound before.
    const RvgTexRecord* environment = nullptr;
    const uint8_t* brakeFile = nullptr;
    uint32_t brakeFileSize = 0;
};
TyreDrawSettings& tyreDrawSettings();

// The brake file's textures in graphics memory of their own: placed and uploaded by the first
// brake drawn (nothing when they are placed already), given back at the end of the frame's cars
// and before the file is freed.
void brakeTexturesResident();
void brakeTexturesRelease();

// The tyre whose texture ids the next packets' parts carry (null: none), and a built packet
// drawn from its work space (nothing for an offset below 0).
void tyreMaterialOwner(const TireModelBase* owner);
void tyreDrawPacket(const uint8_t* space, int64_t offset);

// A menu car's tyre (the show-room view): one packet built into the menu car's buffer, drawn
// without blur, with the body set's brake model inside the wheel, fitted once against it.
class MenuTireModel : public TireModelBase {
public:
    MenuTireModel();
    // Builds the packet at the work space's start (segments round the tyre; sides, shoulder and
    // inner on); the end of the space used, or null (logged) when it would not fit capacity.
    uint8_t* load(uint8_t* workSpace, uint32_t capacity, int segments);
    // The bounding box against the view; the outer face counts as seen while the eye lies less
    // than 0.05 (of the direction) toward the car from the outer face's centre.
    bool isVisible() override;
    // Angles in degrees.
    void draw(float steer, float camber, bool detail, bool withShadowModel);
    // Fits the body set's brake model (2 front, 3 rear) against the wheel, once.
    void fitBrake(int brakeModelNumber, bool enabled);

    TirePacket packet;
    void* bodySet = nullptr;  // the menu car's body model set, whose models 2 and 3 are brakes
    float brakeFit = 0;       // metres
    bool fitMade = false;

private:
    uint8_t* space_ = nullptr;
};

// The drawing's choices for a race tyre.
// The level of detail: a request above 0 is kept while levels of detail are on, 0 is level 0,
// anything else chooses by the tyre's projected size (scale = bounding radius x projection
// scale / depth): above 0.09 level 0, above 0.03 level 1, above 0.015 level 2, else 3 (far).
int tyreLevelOfDetail(int request, bool levelsOn, float scale);
// The blur mode of the race's blur index: 0 none, 1 sixteen, 2 the wheels' pre-blurred faces.
int tyreBlurMode(int blurIndex);

// The four race tyres of a car built one after another into one work space. The packets are
// measured first: when they would not fit, nothing is built (logged) and the tyres are drawn
// far only, instead of writing past the space.
enum : uint32_t { kTyreWorkSpace = 0x40000 };
// Built packets are set up for drawing: their batches' addresses made references into the game's
// memory, as the graphics library's model draws read them.
bool setUpRaceTyres(RaceTireModel (&tyres)[4], uint8_t* space, uint32_t capacity);
// Sets built packets up for drawing; false when the space does not lie in the game's memory.
bool setUpTyrePacketsForDrawing(RaceTireModel (&tyres)[4], uint8_t* space);
// The same for the menu tyre's packets of the four tyres, measured first: when they would not
// fit, nothing is built (logged) and the race tyres are drawn.
bool setUpMenuTyres(RaceTireModel (&tyres)[4], const TyreBlockInfo& menu, uint8_t* space, uint32_t capacity);
bool setUpMenuTyrePacketsForDrawing(RaceTireModel (&tyres)[4], uint8_t* space);
