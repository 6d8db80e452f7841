#include "game/menu/screens/course_preview.h"

#include <cstdio>

#include "game/options/course_list.h"

namespace kzqx_menu {

Item* course_preview_item(const PageLayout* page, const char* course, ItemRecord placement) {
    if (!page) return nullptr;
    // The page's pictures carry no texture names to find a hidden-course picture by, so the
    // page's own "event_hide" item is the picture.
    const ItemRecord hidden = page->findItemDeep("event_hide");
    if (!hidden) return nullptr;
    const ItemRecord picture = course ? page->findItem(course) : ItemRecord{};
    const ItemRecord at = placement ? placement : picture;
    if (!at) return nullptr;
    auto* item = new Item(hidden, page);
    item->x = {0, 0, at.left() + at.width() / 2};
    float y = 448 - (at.bottom() + at.height() / 2);
    // Its top edge two sevenths of the course picture's height below where the picture's top stands.
    if (picture) y += 0.2857143f * picture.height() + hidden.height() / 2 - picture.height() / 2;
    item->y = {0, 0, y};
    item->priority = picture ? picture.priority() : at.priority();
    return item;
}

Item* eventCourseItem(const PageLayout* page, const char* race, const char* courseFile, const char* suffix,
                      ItemRecord record) {
    if (!courseFile || !courseFile[0]) return nullptr;
    const bool doc = suffix && suffix[0];
    if (course_randomizer_covers_race(race)) {
        if (doc) return nullptr;
        if (Item* hidden = course_preview_item(page, courseFile, record)) return hidden;
    }
    char name[48];
    std::snprintf(name, sizeof name, "%s%s", courseFile, doc ? suffix : "");
    return new Item(name, page, record);
}

}  // namespace kzqx_menu
