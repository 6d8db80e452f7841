// The course pictures of the career's event pages when the course randomiser chooses the
// event's course: the course stays hidden until the race.
#pragma once

#include "game/menu/framework/item.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

// The hidden-course picture shown in place of a course's picture when the course randomiser
// chooses the event's course: the page's "event_hide" item, centred on the placement (the
// course picture's own record when none is given); null when the page has no such item or
// nothing to place it on.
Item* course_preview_item(const PageLayout* page, const char* course, ItemRecord placement);
// An event page's course item: the course's picture (suffix "") or description ("_doc") placed
// on the record; for a race whose course the randomiser chooses, no description and the
// hidden-course picture in place of the picture (the course's own when the page has none).
Item* eventCourseItem(const PageLayout* page, const char* race, const char* courseFile, const char* suffix,
                      ItemRecord record);

}  // namespace kzqx_menu
