// How the race draws a frame: the scene's passes in their fixed order through the current
// view's camera (the course's lighting, its sky and backdrop, its visible blocks, the cars),
// then the head-up display, then the views' messages; and the race's steps after each frame.
#include <algorithm>
#include <cstdint>

#include "engine/rvg/record/rvg_record.h"
#include "game/app/pc_frame.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/camera/view/view_settings.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/wheel_effect.h"
#include "game/course_draw/course_draw.h"
#include "game/course_draw/course_flares.h"
#include "game/course_draw/course_gadgets_draw.h"
#include "game/course_draw/course_lighting.h"
#include "game/course_draw/course_particles.h"
#include "game/course_draw/course_visible_extended.h"
#include "game/fonts/font_dict.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set.h"
#include "game/gl/particle_field.h"
#include "game/gl/screen_buffers.h"
#include "game/race/course/race_course.h"
#include "game/race/envmap/dynamic_envmap.h"
#include "game/race/object/race_gadgets.h"
#include "game/race/object/race_object.h"
#include "game/race/object/race_scene_passes.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"

namespace {

// The renderer's diagnostic sections of the scene.
enum SceneSection : uint32_t {
    kSectionEnd = 0,
    kSectionCourse = 1,
    kSectionFlares = 2,
    kSectionCopy = 3,
    kSectionDepthOfField = 4,
    kSectionParticleField = 5,
    kSectionSmoke = 6,
    kSectionFlareDraw = 7,
    kSectionOverlays = 8,
};

constexpr float kPixelRatio = 1.098f;
// The work buffer's colour keeps its alpha for the passes that test it; the scene's depth is
// copied into a 24-bit Z buffer.
constexpr uint32_t kWorkBufferPsm = 0x00, kSceneDepthPsm = 0x31;
constexpr float kScreenWidth = 640.0f, kScreenHeight = 448.0f;
// The fade behind the loading: a blend between the two pictures, as the fades after it draw.
constexpr float kWarmUpFadeStrength = 0.5f;
// The race's first picture fades out over this long.
constexpr float kFirstFadeSeconds = 0.5f;
// The screen flash: the white it blends the frame towards (stretched over the frame) and how far
// at most.
constexpr int kFlashWhiteSize = 64;
constexpr float kFlashMost = 0.8f;
// The side of the cars' environment map.
constexpr int kEnvMapSize = 256;
// The road surface kinds, each making one of the smoke kinds.
constexpr int kSmokeSurfaces = 15;
// The camera flag that asks for the weather drops.
constexpr int kCameraWeather = 0x2000;

const RaceCourse* courseOf(const RaceOrganization* o) {
    return o && o->course && o->course->loaded() ? o->course : nullptr;
}

bool roadHeightUnder(const void* course, float x, float z, float reference, float* out) {
    return roadHeightNear(static_cast<const RaceCourse*>(course)->road(), x, z, reference, out);
}

}  // namespace

void RacePS2Base::draw(FrameBuffer* frame) {
    if (!drawEnabled || noDisplay) return;
    drawScene(frame);
    drawOverlay(frame);
    drawViews();
    // The warm-up draws all once; the frame drawn off screen after it, as the first shown one.
    warmingUp_ = false;
}

void RacePS2Base::drawScene(FrameBuffer* frame) { composeScene(frame, nullptr); }

void RacePS2Base::drawSceneInset(FrameBuffer* frame, int x, int y, int width, int height, bool overlay) {
    rvgPushAttrib(0x8C7);
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgMatrixMode(0);
    rvgPushMatrix();
    FrameBuffer inset;
    inset.assign(*frame);
    inset.setViewport(x, y, width, height);
    drawScene(&inset);
    if (overlay) {
        inset.drawInto();
        drawOverlay(&inset);
    }
    frame->drawInto();
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(0);
    rvgPopMatrix();
    rvgPopAttrib();
}

void RacePS2Base::drawViewScene(FrameBuffer* frame, int, float scale) {
    if (frame) {
        int width = 0, height = 0;
        pixelsOf(*frame, &width, &height);
        keepBuffer(viewDepth_, kSceneDepthPsm, width, height, "view depth");
    }
    viewScale_ = scale;
    composeScene(frame, frame && viewDepth_.address >= 0 ? &viewDepth_ : nullptr);
    viewScale_ = 1.0f;
}

void RacePS2Base::composeScene(FrameBuffer* frame, const FrameBuffer* viewDepth) {
    const RaceCourse* course = courseOf(organization);
    const uint8_t* lighting = course ? course->lighting() : nullptr;
    const uint32_t lightingFlags = course::lightingWord(lighting, course::kLightingFlags);
    widescreen_configure();
    rvg_record_gpu_section(kSectionCourse);
    // Between ticks the course's animations and up to 64 car models take the frame's place
    // while they draw.
    frame_add_tick_callback(&RacePS2Base::tickEndHook, this);
    const float courseOffset = course ? frame_interp_offset(course) : 0.0f;
    if (courseOffset != 0.0f) courseSetAnimationTime(course->block(), courseOffset);
    constexpr int kInterpolatedCars = 64;
    float saved[kInterpolatedCars][8];
    const int n = organization ? std::min(organization->entryCount(), kInterpolatedCars) : 0;
    for (int i = 0; i < n; ++i)
        if (RaceEntryCar* e = organization->entry(i)) e->beginModelDraw(saved[i]);
    if (course) debugcam_move(DebugCamRoad{roadHeightUnder, course});
    // The cars as the view sorts them: a frame reads the order its previous frame's cars left (the
    // cars' own reflection maps, their lamps' flares and their pictures in the road), which the
    // warm-up has none of; unsorted it would draw none of those, and the first frames would.
    if (warmingUp_ && organization && organization->entries)
        organization->entries->sortByDistance(cameras_.eyeX(), cameras_.eyeY(), cameras_.eyeZ());

    // The scene is composed in a work buffer of the frame's size, which the passes that read the
    // picture back take as their texture; without memory for one it goes straight into the frame.
    FrameBuffer& work = work_;
    if (frame) makeWorkBuffer(work, *frame);
    FrameBuffer* scene = frame && work.address >= 0 ? &work : frame;
    // The view's environment map, made at its car before the scene.
    FrameBuffer envMap;
    RvgTexRecord envMapRecord;
    FrameBuffer carMaps[kCarReflectionMaps];
    RvgTexRecord carMapRecords[kCarReflectionMaps];
    if (course && frame) {
        envMap.create(0, kEnvMapSize, kEnvMapSize, "environment map");
        if (envMap.address >= 0) {
            const int followed = cameras_.followedCar();
            const RaceEntryCar* viewed = followed >= 0 ? organization->entry(followed) : nullptr;
            // The scene pass runs with full detail off (as its flare object does).
            dynamicEnvmapPass(envMap, course->block(), cameras_, viewed ? viewed->dynamics : nullptr, -1,
                              frame_interp_fraction(), false);
            envMap.describeTexture(&envMapRecord);
            environmentMap = &envMapRecord;
            // The cars near the road's lamps get the map with those lamps painted in.
            DynamicEnvmapCamera envCamera;
            envCamera.setFromView(cameras_, viewed ? viewed->dynamics : nullptr, frame_interp_fraction());
            makeCarReflectionMaps(envMap, envCamera.matrix, carMaps, carMapRecords);
        }
    }

    // The work buffer and the display's (or the view's own) depth buffer are the draw targets,
    // both cleared. Selecting the depth buffer also puts flat 2-D draws at the nearest depth
    // without fog, which the head-up display and every menu after the race rely on.
    const DepthBuffer depth = depthOf(viewDepth ? *viewDepth : screenBuffers().fieldDepth);
    if (scene) scene->drawInto();
    depth.apply();
    rvgClearColor(0);
    rvgClear(3);

    applySceneCamera(frame);
    // The camera's matrices as the scene starts, for the weather drawn over the finished picture.
    float cameraProjection[16], cameraView[16];
    rvgMatrixMode(1);
    rvgGetMatrix(cameraProjection);
    rvgMatrixMode(0);
    rvgGetMatrix(cameraView);

    // The course's lighting, its sky with the sun's disc, its backdrop; then, the depth cleared,
    // the sky's pixels put at the far depth, the course with its sprites and the cars in front.
    if (course) {
        courseLightingApply(lighting);
        // The sky at the course's scale, like the backdrop and the course under it.
        course->pushScale();
        courseDrawModel(course->block(), course::kSkyModels);
        course->popScale();
        if (flares()) courseSunDraw(lighting, *flares());
        course->pushScale();
        courseDrawBackdrop(course->block());
        course->popScale();
        rvgClear(2);
        if (scene == &work) race_scene::depthOnlyPass(work);
        drawCourse();
        if (courseModelSet(course->block(), course::kLayerAModels) || courseModelSet(course->block(), course::kLayerBModels))
            drawReflections(scene);
    }
    // The course's gadgets with their shadows, cast along the sun (straight down without one).
    if (course && gadgets() && !organization->recordingRun) {
        float light[3] = {0.0f, 1.0f, 0.0f};
        if (lightingFlags & course::kLightingSunShown)
            sunDirection(course::lightingFloat(lighting, course::kLightingSunElevation),
                         course::lightingFloat(lighting, course::kLightingSunAzimuth), light);
        dynamics::gadgetsSetLight(light);
        // The warm-up draws those out of its view too: a cone's shadow first seen later would
        // make its draw state in a race frame.
        dynamics::gadgetsDraw(gadgets()->bodies(), *gadgets(), warmingUp_);
    }
    // The alpha channel cleared to 0x80 for the cars.
    rvgColorMaskBits(0xFF000000u);
    rvgClearColor(0x80000000u);
    rvgClear(1);
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgClearColor(0);
    // A live race's rear-view mirror, where the camera asks for one and the view's picture covers
    // the screen (behind the loading too, so that its draw states are made there).
    const bool mirrored = scene && mode == kRaceLive && (warmingUp_ || cameras_.viewDetail()) && cameras_.cellRightUp();
    auto mirror = [&] {
        const float rect[5] = {200.0f, 20.0f, 240.0f, 64.0f, 1.3f};
        std::copy(rect, rect + 5, mirrorRect);
        drawMirror(scene, viewDepth ? 1 : 0);
    };
    if (warmingUp_) {
        // Before the cars too, as the first frames draw it while no car races yet.
        if (mirrored) mirror();
        drawCarsEveryLevel();
    } else {
        drawCars(-1, 1);
    }
    environmentMap = nullptr;
    for (const RvgTexRecord*& map : carReflectionMap) map = nullptr;
    if (mirrored) mirror();

    // The flares' queries, the sparks and the anti-aliasing of the scene.
    rvg_record_gpu_section(kSectionFlares);
    if (scene) queryFlares(*scene);
    if (sparks()) sparks()->draw();
    if (scene) rvgPostAntialias(uint32_t(scene->address), scene->width, scene->height);

    // The scene's depth in a buffer of the frame's shape, which the passes over the frame test
    // against; then the picture into the frame, through a played-back race's depth of field
    // where the lighting and the detail setting ask for it.
    rvg_record_gpu_section(kSectionCopy);
    // The depth buffer selected again puts the copies' flat draws at its nearest depth, where no
    // depth the scene drew holds them back (the flares' queries left theirs at depths of their own).
    depth.apply();
    FrameBuffer& target = sceneDepth_;
    if (frame) copySceneDepth(target, *frame, viewDepth);
    const DepthBuffer frameDepth = frame && target.address >= 0 ? depthOf(target) : depth;
    if (frame && scene == &work) {
        // The frame cleared first (its alpha, which its draws after the scene test, one value
        // again), but for a split screen's view, whose frame holds the other view.
        if (!viewDepth) {
            frame->drawInto();
            rvgClearColor(0);
            rvgClear(1);
        }
        if (mode != kRaceLive && (lightingFlags & course::kLightingDepthOfField) && detail_mode() > 0) {
            rvg_record_gpu_section(kSectionDepthOfField);
            drawDepthOfField(*frame, work, frameDepth);
        } else {
            frame->copyViewportFrom(work);
        }
    }
    // The picture is in the frame: the work buffers' memory goes back for what the display draws
    // over it (a licence's prize takes two buffers of the frame's shape). The scene's depth stays,
    // as the display draws against it.
    work.releaseVram();
    dofScratch_.releaseVram();
    // The depth buffer selected again: the flares' queries and the depth of field's bands put
    // flat draws at depths of their own, and the head-up display's texts, drawn at that depth
    // under the display's depth test, would fall behind the dials and the car's body.
    if (frame) frame->drawInto();
    frameDepth.apply();
    // The weather drops, where the lighting has them and the camera asks for them (the warm-up
    // draws them whatever its camera: the start's camera may show none, the cameras after it do).
    ParticleField* field = weather();
    if (field && (lightingFlags & course::kLightingParticleField) &&
        (warmingUp_ || (cameras_.cameraFlags() & kCameraWeather))) {
        rvg_record_gpu_section(kSectionParticleField);
        drawWeather(*field, cameraProjection, cameraView);
    }
    // The tyre smoke over the scene, within the camera's depth range.
    rvg_record_gpu_section(kSectionSmoke);
    if (particles()) {
        particles()->setDepthRange(cameras_.window().nearPlane, cameras_.window().farPlane);
        if (warmingUp_) emitWarmUpSmoke();
        particles()->draw(frame && target.address >= 0 ? &target : nullptr, 0);
    }
    rvg_record_gpu_section(kSectionFlareDraw);
    if (frame && flares()) flares()->draw();
    rvg_record_gpu_section(kSectionOverlays);
    // The overlays after the scene start from the default face, whatever face the scene's
    // passes chose.
    FontDict::setFace(nullptr);
    // The cut fade; a split screen's view fades on its own within its part of the frame.
    if (frame && !viewDepth) {
        cutFade(*frame, cutFadeTime, cutFadeDuration, drawnFrames == 0);
    } else if (frame) {
        ViewFade& view = viewFades[cameras_.currentView() & 3];
        cutFade(*frame, view.time, view.duration, !view.drawn);
        if (!warmingUp_) view.drawn = true;
    }
    // The camera manager's flash is one for all views: a split screen's frame flashes once, whole,
    // after its last view.
    if (frame && (!viewDepth || cameras_.currentView() == cameras_.viewCount() - 1)) screenFlash(*frame);
    for (int cap : {15, 4, 3, 6}) rvgEnable(cap);
    if (!warmingUp_) drawnFrames = uint8_t(drawnFrames * 2 + 1);
    rvg_record_gpu_section(kSectionEnd);
    for (int i = n - 1; i >= 0; --i)
        if (RaceEntryCar* e = organization->entry(i)) e->endModelDraw(saved[i]);
    if (courseOffset != 0.0f) courseSetAnimationTime(course->block(), 0.0f);
    rvgLoadIdentity();
    envMap.releaseVram();
}

// The camera: its projection out to the lighting's view distance, the console's pixel ratio and
// the widescreen scales; then its view, blended between ticks.
void RacePS2Base::applySceneCamera(const FrameBuffer* frame) {
    const RaceCourse* course = courseOf(organization);
    const uint8_t* lighting = course ? course->lighting() : nullptr;
    rvgMatrixMode(1);
    rvgLoadIdentity();
    const float viewDistance = course::lightingFloat(lighting, course::kLightingViewDistance);
    if (viewDistance > 0.0f) cameras_.setFar(viewDistance * draw_distance_factor());
    cameras_.applyProjection();
    rvgPixelRatio(kPixelRatio);
    const float sx = widescreen_scale_x(), sy = widescreen_scale_y();
    if (sx != 1.0f || sy != 1.0f) rvgScale(sx, sy, 1.0f);
    // A split screen's view: its part of the screen keeps the screen's proportions.
    if (frame && frame->hasViewport && frame->viewport[2] > 0 && frame->drawHeight() > 0)
        rvgScale(viewScale_, viewScale_ * (kScreenHeight / float(frame->drawHeight())) * (float(frame->viewport[2]) / kScreenWidth),
                 1.0f);
    // The player's field of view; a cockpit view keeps its own (no cockpit camera runs yet).
    fov_apply_setting(mode != kRaceLive, false);
    debugcam_apply_view(cameras_.currentView());
    updateLodProjection(1.0f);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    cameras_.applyView();
    // The key is the camera's identity: a change of camera draws the frame unblended.
    const auto identity = reinterpret_cast<uintptr_t>(cameras_.set(cameras_.currentView()).current);
    frame_interp_view(cameras_.currentView(), int32_t(identity ^ uint64_t(identity) >> 32));
}

// The drops around the eye: the camera's view with its translation cleared, so that the field's box
// goes with the eye wherever the camera moves; the passes after it keep the matrices they had.
void RacePS2Base::drawWeather(ParticleField& field, const float* projection, const float* view) {
    const int kept = rvgContext.matrixMode;
    rvgMatrixMode(1);
    rvgPushMatrix();
    rvgLoadMatrix(projection);
    rvgMatrixMode(0);
    rvgPushMatrix();
    rvgLoadMatrix(view);
    rvgClearTranslation();
    particleFieldDraw(&field);
    rvgPopMatrix();
    rvgMatrixMode(1);
    rvgPopMatrix();
    rvgMatrixMode(kept);
}

// The frame's size in pixels, or its viewport's.
void RacePS2Base::pixelsOf(const FrameBuffer& frame, int* width, int* height) {
    *width = frame.hasViewport ? frame.viewport[2] : frame.width;
    *height = frame.hasViewport ? (frame.halfHeight ? frame.viewport[3] / 2 : frame.viewport[3]) : frame.height;
}

// The scene's depth, a view's depth and the flash keep their graphics memory for the race, taken
// again only when their shape changes: given back and taken again every frame, the texture sets
// that fill the rest of the memory were evicted and uploaded again each time. The work buffers
// are given back once the picture is in the frame, for what the display draws over it.
void RacePS2Base::keepBuffer(FrameBuffer& b, uint32_t psm, int width, int height, const char* name) {
    if (b.address >= 0 && b.psm == psm && b.width == width && b.height == height) return;
    b.create(psm, width, height, name);
}

void RacePS2Base::releaseSceneBuffers() {
    for (FrameBuffer* b : {&work_, &sceneDepth_, &viewDepth_, &dofScratch_, &flashWhite_}) b->releaseVram();
}

// A buffer of 32-bit colour (the passes keep their alpha in it) of the frame's size in pixels:
// a view of a split screen gets one of its part's size, drawn whole.
void RacePS2Base::makeWorkBuffer(FrameBuffer& work, const FrameBuffer& frame) {
    int width = 0, height = 0;
    pixelsOf(frame, &width, &height);
    keepBuffer(work, kWorkBufferPsm, width, height, "race work buffer");
    work.setFieldMode(rvgDisplay.interlace ? 9 : 0);
}

// The depth the scene drew, copied into a Z buffer of the frame's shape.
void RacePS2Base::copySceneDepth(FrameBuffer& target, const FrameBuffer& frame, const FrameBuffer* viewDepth) {
    keepBuffer(target, kSceneDepthPsm, frame.width, frame.height, "scene depth");
    if (target.address < 0) return;
    target.setFieldMode(frame.fieldMode);
    target.scanMask = frame.scanMask;
    target.hasViewport = frame.hasViewport;
    std::copy(frame.viewport, frame.viewport + 4, target.viewport);
    if (viewDepth) target.copyViewportFrom(*viewDepth);
    else target.copyFrom(screenBuffers().fieldDepth, 0, 0);
}

// A cut of the camera keeps the picture before it, which fades out over the new one: at the
// race's (or the view's) first frame over half a second, at a cut over the fade the camera asks
// for. The capture is taken at the first frame drawn after the tick that asked for it. A view's
// capture takes the whole frame but is drawn only within the view (the frame's viewport): the
// other view's part of it is its next capture's business.
void RacePS2Base::cutFade(const FrameBuffer& frame, float& time, float& duration, bool first) {
    if (warmingUp_ || first || (cameras_.crossFade() && frame_ticked() > 0)) {
        race_scene::captureCutFade(frame);
        if (!warmingUp_) {
            duration = first ? kFirstFadeSeconds : cameras_.crossFadeTime();
            time = duration > 0.0f ? std::max(0.0f, 1.0f - (1.0f / 60.0f) / duration) : 0.0f;
        }
    }
    // Behind the loading the fade is drawn too (half through), so that its draw states are made there.
    const float strength = warmingUp_ ? kWarmUpFadeStrength : time * time * time;
    if (strength > 0.0f && !(organization && organization->noDisplay)) race_scene::drawCutFade(frame, strength);
}

// A flash the camera asks for lays white over the frame, at most four fifths of the way.
void RacePS2Base::screenFlash(const FrameBuffer& frame) {
    const float level = cameras_.flashOn() ? cameras_.flashLevel() : 0.0f;
    if (level <= 0.0f) return;
    keepBuffer(flashWhite_, kWorkBufferPsm, kFlashWhiteSize, kFlashWhiteSize, "screen flash");
    if (flashWhite_.address >= 0) race_scene::drawScreenFlash(frame, flashWhite_, std::min(level, kFlashMost));
}

// The flare object prepared over the frame; the sun's flare placed where the lighting shows the
// sun; at night the cars' lamps offered; with the lighting's flag for them, the course blocks
// visible from the eye (as far as the render distance reaches) offer their flare sources; the
// queries are read back. Queries are made in the order the flares are drawn: sun, cars, course.
void RacePS2Base::queryFlares(const FrameBuffer& frame) {
    const RaceCourse* course = courseOf(organization);
    FlareClass* f = flares();
    if (!f) return;
    f->setFullDetail(false);
    f->prepareGlare(frame);
    const uint8_t* lighting = course ? course->lighting() : nullptr;
    courseSunFlare(lighting, *f);
    FlareOfferers offer;
    offer.user = this;
    offer.carLamps = [](void* race, FlareClass& flares) { static_cast<RacePS2Base*>(race)->drawFlareSources(flares); };
    offer.course = [](void* user, FlareClass& flares) {
        auto* race = static_cast<RacePS2Base*>(user);
        const RaceCourse* course = courseOf(race->organization);
        if (!course) return;
        const float eye[3] = {race->cameras_.eyeX(), race->cameras_.eyeY(), race->cameras_.eyeZ()};
        const CourseVisibleList list = courseVisibleFromEye(course->block(), course::kMainGrid, eye);
        flareSourcesOffer(course->block(), flares, list.blocks, list.count);
    };
    offerLitFlareSources(lighting, *f, offer);
    f->update();
}

// The sharp picture is the work buffer; the bands read it back over the frame beyond the focus.
void RacePS2Base::drawDepthOfField(const FrameBuffer& frame, const FrameBuffer& source, const DepthBuffer& depth) {
    const RaceCourse* course = courseOf(organization);
    if (!course) return;
    const uint8_t* lighting = course->lighting();
    depthOfField_.setLens(course::lightingFloat(lighting, course::kLightingDofFocalLength), 1.333f);
    depthOfField_.setFNumber(course::lightingFloat(lighting, course::kLightingDofFNumber));
    // No camera of the race keeps a focus distance of its own: the lighting's least one serves.
    depthOfField_.setFocus(course::lightingFloat(lighting, course::kLightingDofFocus));
    depthOfField_.fromProjection();
    keepBuffer(dofScratch_, 0, 640, 224, "depth of field work");
    if (dofScratch_.address >= 0) depthOfField_.apply(frame, source, depth, dofScratch_, 0, 0);
    else frame.copyViewportFrom(source);
}

void RacePS2Base::tickEndHook(void* pointer) {
    auto* race = static_cast<RacePS2Base*>(pointer);
    const bool between = frame_interp_fraction() > 0.0f;
    if (!race->organization) return;
    if (const RaceCourse* course = courseOf(race->organization))
        courseStepPaletteAnims(course->block(), between ? frame_interp_offset(course) : 0.0f);
    const int n = race->organization->entryCount();
    for (int i = 0; i < n; ++i)
        if (RaceEntryCar* e = race->organization->entry(i); e && e->modelReady && e->model.hasModel())
            e->model.stepInterpolatedAnimations(between, frame_interp_offset(&e->model));
}

void RacePS2Base::drawCourse() {
    const RaceCourse* course = courseOf(organization);
    if (!course) return;
    setTextureLodEnabled(true);
    const float eye[3] = {cameras_.eyeX(), cameras_.eyeY(), cameras_.eyeZ()};
    course->pushScale();
    const uint32_t flags = course::lightingWord(course->lighting(), course::kLightingDrawFlags);
    // The frame drawn off screen before the race's first tick draws every block and sprite: the
    // states of those the start does not see are made then too.
    if (warmingUp_) courseDrawBlocks(course->block(), nullptr, flags);
    else courseDrawVisible(course->block(), course::kMainGrid, eye, flags);
    course->popScale();
    setTextureLodEnabled(false);
}

void RacePS2Base::drawCarsEveryLevel() {
    if (!organization) return;
    for (int i = 0; i < organization->entryCount(); ++i) {
        RaceEntryCar* e = organization->entry(i);
        if (!e || !e->dynamics || !e->modelReady || !e->model.hasModel()) continue;
        // At the level its distance gives and at each of the three, each as the start shows it,
        // then with the wheels as they show at speed.
        for (int level = -1; level < 3; ++level) {
            drawCar(*e, level, 1.0f);
            wheelsAtSpeed = true;
            drawCar(*e, level, 1.0f);
            wheelsAtSpeed = false;
        }
    }
}

void RacePS2Base::emitWarmUpSmoke() {
    const RaceEntryCar* first = organization ? organization->entry(0) : nullptr;
    if (!first || !first->dynamics) return;
    const dynamics::CarDynamics& car = *first->dynamics;
    const float at[3] = {dynamics::carDynamicsPosXAt(car, 0.0f), dynamics::carDynamicsPosYAt(car, 0.0f),
                         dynamics::carDynamicsPosZAt(car, 0.0f)};
    for (int surface = 0; surface < kSmokeSurfaces; ++surface) {
        WheelEffect e{};
        e.wheel = surface & 3;
        e.surface = surface;
        std::copy(at, at + 3, e.position);
        e.brightness = 1.0f;
        e.plane[1] = 1.0f;
        e.plane[3] = -at[1];
        e.amount = 1.0f;
        particles()->emit(e);
    }
}

// Layer B (the road's sheen) drawn from the camera's eye over an alpha channel cleared for it;
// then the reflected scene in a buffer of the lighting's size, blended over the frame where that
// alpha lets it (the blend selector is the lighting's).
void RacePS2Base::drawReflections(FrameBuffer* frame) {
    const RaceCourse* course = courseOf(organization);
    if (!course) return;
    const float eye[3] = {cameras_.eyeX(), cameras_.eyeY(), cameras_.eyeZ()};
    if (courseModelSet(course->block(), course::kLayerBModels)) {
        rvgColorMaskBits(0xFF000000u);
        rvgClearColor(0);
        rvgClear(1);
        rvgColorMaskBits(0xFFFFFFFFu);
        course->pushScale();
        courseDrawLayerB(course->block(), eye[0], eye[1], eye[2]);
        course->popScale();
    }
    if (!frame || !courseModelSet(course->block(), course::kLayerAModels)) return;
    const uint8_t* lighting = course->lighting();
    const ReflectedSceneSettings settings = reflectedSceneSettings(lighting);
    float detailX = 1.0f, detailY = 1.0f;
    detail_reflection_scale(float(frame->width), float(frame->drawHeight()), float(settings.width),
                            float(settings.height), &detailX, &detailY);
    ReflectedScenePasses passes;
    passes.user = this;
    passes.layer = [](void* user) {
        auto* race = static_cast<RacePS2Base*>(user);
        const RaceCourse* c = courseOf(race->organization);
        c->pushScale();
        courseDrawLayerA(c->block(), race->cameras_.eyeX(), race->cameras_.eyeY(), race->cameras_.eyeZ());
        c->popScale();
    };
    passes.cars = [](void* user) {
        auto* race = static_cast<RacePS2Base*>(user);
        race->everyCarDrawn = race->warmingUp_;
        race->drawCarReflections();
        race->everyCarDrawn = false;
    };
    passes.lamps = [](void* user) { static_cast<RacePS2Base*>(user)->drawRoadReflections(); };
    drawReflectedScene(reflectedScene_, lighting, *frame, detailX, detailY, passes);
}

void RacePS2Base::drawViews() {
    const RaceCourse* course = courseOf(organization);
    if (organization && course && !courseHeaderOffset(course->block(), course::kMainGrid))
        organization->postEvent(23, reinterpret_cast<intptr_t>("VisionList is invalid or empty"), 0);
}

void RacePS2Base::afterDraw() {
    if (!organization) return;
    if (const RaceCourse* course = courseOf(organization)) courseApplyPaletteAnims(course->block());
    const int n = organization->entryCount();
    for (int i = 0; i < n; ++i)
        if (RaceEntryCar* e = organization->entry(i); e && e->modelReady && e->model.hasModel())
            e->model.carModel().applyPaletteAnimations();
    loadCarMenuParts();
    if (n == 2) {
        RaceEntryCar* ghost = organization->entry(1);
        if (ghost && ghost->finishModelCopy()) {
            if (conductor && !ghost->dynamics) ghost->dynamics = &conductor->car(1);
            ghost->setUpModelTyres();
        }
    }
}
