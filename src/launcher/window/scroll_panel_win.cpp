// The pages' scrolling panels: borderless children that hold a page's controls in content
// coordinates, paint through their top-level window's background and hand their children's
// notifications to it.
#include <windows.h>

#include <new>
#include <vector>

#include "launcher/ui/page_geometry.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
// Keeps where a child stands in the panel's unscrolled content. The coordinates stay fixed while
// scrolling, so scroll_to can work out each window position afresh and nothing drifts over many
// steps.
struct Placement {
    HWND child;
    int x, y, w, h;
};

// Belongs to one panel window: panel_proc allocates it in WM_NCCREATE, keeps the pointer in
// GWLP_USERDATA and deletes it in WM_NCDESTROY. It holds child handles without owning the windows.
struct PanelState {
    PanelScroll scroll;
    std::vector<Placement> placements;
};

ATOM g_panel_atom = 0;
HINSTANCE g_panel_instance = nullptr;

// Returns null for a window that is not a panel, and also for a panel whose allocation failed, so
// callers must test the result. The class check comes first because GWLP_USERDATA of another
// window class may hold something unrelated.
PanelState* panel_state(HWND window) {
    if (!is_panel(window)) return nullptr;
    return reinterpret_cast<PanelState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int panel_client_height(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r.bottom - r.top;
}

// Single path for moving the content: the wheel, the scroll bar, focus and panel_scroll all end
// here. The wanted position is clamped first, so callers may pass values out of range, and an
// unchanged result returns before any window is touched.
void scroll_to(HWND panel, PanelState& s, int position) {
    position = panel_clamp(s.scroll, position, panel_client_height(panel));
    if (position == s.scroll.position) return;
    s.scroll.position = position;
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(panel, SB_VERT, &info, TRUE);
    for (const Placement& p : s.placements) {
        // A child's window position is its content position less the scroll position: content y
        // 300 at scroll position 120 gives 180. Redrawing and bit copying are off for each move,
        // because the background belongs to the top-level window and old pixels would carry the
        // wrong part of it; one RedrawWindow afterwards paints panel and children together.
        SetWindowPos(p.child, nullptr, p.x, p.y - position, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOCOPYBITS);
    }
    RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Has the top-level window draw its client area into the panel's DC, shifted so that the part
// behind the panel lands on it. With the panel at (20, 80) in the root, the origin moves by (-20,
// -80) and root pixel (20, 80) falls on panel pixel (0, 0). The shift is relative and undone
// afterwards, so a DC that arrives with its own origin keeps it.
void paint_through_parent(HWND panel, HDC dc) {
    HWND root = GetAncestor(panel, GA_ROOT);
    POINT origin{0, 0};
    MapWindowPoints(panel, root, &origin, 1);
    POINT old{};
    OffsetViewportOrgEx(dc, -origin.x, -origin.y, &old);
    SendMessageW(root, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

ScrollRequest request_of(int code) {
    switch (code) {
        case SB_LINEUP: return ScrollRequest::line_up;
        case SB_LINEDOWN: return ScrollRequest::line_down;
        case SB_PAGEUP: return ScrollRequest::page_up;
        case SB_PAGEDOWN: return ScrollRequest::page_down;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: return ScrollRequest::thumb;
        case SB_TOP: return ScrollRequest::top;
        case SB_BOTTOM: return ScrollRequest::bottom;
        default: return ScrollRequest::other;
    }
}

LRESULT CALLBACK panel_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCREATE:
            SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(new (std::nothrow) PanelState));
            break;
        case WM_NCDESTROY:
            // WM_NCDESTROY is the last message a window gets, so the state outlives the other
            // teardown messages. Clearing the slot makes panel_state return null from here on.
            delete reinterpret_cast<PanelState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            paint_through_parent(window, dc);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            paint_through_parent(window, HDC(wparam));
            return 0;
        case WM_ERASEBKGND:
            // Claims the erase as done: WM_PAINT draws the background through the root, and a
            // separate erase would flicker before it.
            return 1;
        case WM_HSCROLL:
            // A non-null lparam is the handle of a child control, such as a trackbar, and that
            // message goes on to the root with the other notifications. Null means a window's own
            // scroll bar.
            if (!lparam) break;
            [[fallthrough]];
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
            return SendMessageW(GetAncestor(window, GA_ROOT), message, wparam, lparam);
        case WM_VSCROLL:
            if (!lparam) {
                if (PanelState* s = panel_state(window)) {
                    // The thumb position is fetched with SIF_TRACKPOS because the one packed in
                    // wparam has 16 bits, too few for content taller than 65535 pixels.
                    SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
                    GetScrollInfo(window, SB_VERT, &info);
                    scroll_to(window, *s,
                              panel_request_position(s->scroll, request_of(LOWORD(wparam)), panel_client_height(window), info.nTrackPos));
                    return 0;
                }
            }
            break;
        case WM_MOUSEWHEEL:
            // When the panel does not take the wheel, DefWindowProcW passes the message on to the
            // parent window.
            if (panel_wheel(window, GET_WHEEL_DELTA_WPARAM(wparam))) return 0;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
}  // namespace

HWND register_panel_class(HWND parent, HINSTANCE instance, int id) {
    // The class is registered on the first call and reused later. A failed registration leaves the
    // atom at 0, so the next call tries again, and is_panel answers false until it succeeds.
    if (!g_panel_atom) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = panel_proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.lpszClassName = L"KZ8LauncherPanel";
        g_panel_atom = RegisterClassW(&wc);
        g_panel_instance = instance;
    }
    HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, L"KZ8LauncherPanel", L"", WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL, 0,
                                 0, 10, 10, parent, HMENU(INT_PTR(id)), instance, nullptr);
    if (!panel) return nullptr;
    // A range of 0 to 0 with a page of 1 fits entirely, so the bar stays hidden until
    // panel_set_content gives real sizes.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 1, 0, 0};
    SetScrollInfo(panel, SB_VERT, &info, FALSE);
    return panel;
}

// The thread test keeps panel_state from reading a state pointer for a window that another thread
// or process owns.
bool is_panel(HWND window) {
    return window && g_panel_atom && ATOM(GetClassLongPtrW(window, GCW_ATOM)) == g_panel_atom &&
           GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

int panel_position(HWND panel) {
    PanelState* s = panel_state(panel);
    return s ? s->scroll.position : 0;
}

// Starts a new layout of the panel and returns the width its controls may use. The list of
// children is emptied, so the caller must call panel_place again for each one; a child left out no
// longer moves with scrolling.
int panel_set_content(HWND panel, int content_height, int line) {
    RECT r{};
    // Measures the window and not the client area, whose width changes as the scroll bar comes and
    // goes. The bar's width at the panel's DPI is passed separately.
    GetWindowRect(panel, &r);
    const int h = r.bottom - r.top, w = r.right - r.left;
    PanelState* s = panel_state(panel);
    if (!s) return w;
    const int dpi = int(GetDpiForWindow(panel));
    const int usable = ui::panel_set_content(s->scroll, content_height, line, h, w,
                                             GetSystemMetricsForDpi(SM_CXVSCROLL, UINT(dpi)), dpi);
    s->placements.clear();
    // The range includes both ends, hence content - 1. Content 500 in a height of 500 gives 0 to
    // 499 with page 500 and no bar; content 501 gives a last position of 1.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, s->scroll.content < 2 ? 0 : s->scroll.content - 1,
                    UINT(h > 0 ? h : 0), s->scroll.position, 0};
    SetScrollInfo(panel, SB_VERT, &info, TRUE);
    return usable;
}

void panel_place(HWND panel, HWND child, int x, int y, int width, int height) {
    PanelState* s = panel_state(panel);
    if (!s || !child) return;
    s->placements.push_back({child, x, y, width, height});
    SetWindowPos(child, nullptr, x, y - s->scroll.position, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void panel_scroll(HWND window, int position) {
    if (PanelState* s = panel_state(window)) scroll_to(window, *s, position);
}

// Returns true when the panel takes the wheel, even if it already stands at its end. False, for a
// hidden panel or content that fits, lets the caller offer the wheel to a window further out.
bool panel_wheel(HWND panel, int delta) {
    PanelState* s = panel_state(panel);
    if (!s || !IsWindowVisible(panel)) return false;
    UINT lines = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
    // The page-scroll setting is a special value and not a line count, so it travels as a flag
    // with 0 lines.
    const int step = panel_wheel_step(s->scroll, delta, panel_client_height(panel), int(lines == WHEEL_PAGESCROLL ? 0 : lines),
                                      lines == WHEEL_PAGESCROLL);
    if (panel_client_height(panel) >= s->scroll.content) return false;
    scroll_to(panel, *s, s->scroll.position - step);
    return true;
}

// Climbs from the focused control to the top-level window and scrolls each panel on the way. The
// rectangle is read anew at each level, so a scroll made further in is already counted.
void scroll_focus_into_view(HWND window) {
    while (window && (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)) {
        HWND parent = GetParent(window);
        if (PanelState* s = panel_state(parent)) {
            const int h = panel_client_height(parent);
            RECT r{};
            GetWindowRect(window, &r);
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
            const int position = panel_focus_position(s->scroll, r.top, r.bottom, h);
            if (position >= 0 || r.top < 0) scroll_to(parent, *s, position);
        }
        window = parent;
    }
}

// Offers the wheel to the window under the pointer and then to its ancestors until a panel takes
// it. A window holding the mouse capture keeps its wheel messages.
bool route_mouse_wheel(const MSG& message) {
    if (message.message != WM_MOUSEWHEEL || GetCapture()) return false;
    // Screen coordinates are signed: a monitor left of the primary one gives negative x, which an
    // unsigned word would turn into a large positive number.
    POINT at{int(short(LOWORD(message.lParam))), int(short(HIWORD(message.lParam)))};
    for (HWND window = WindowFromPoint(at); window; window = GetParent(window)) {
        if (panel_wheel(window, GET_WHEEL_DELTA_WPARAM(message.wParam))) return true;
        // Stops at the top-level window, since GetParent on a popup returns its owner and the walk
        // would leave this window.
        if (!(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)) break;
    }
    return false;
}

}  // namespace ui
