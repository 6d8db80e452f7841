// Install game files, Add disc and the music conversion from the window: the long work runs on
// one worker thread, which reaches the window only through posted messages and atomics.
#include <windows.h>
#include <commctrl.h>
#include <process.h>

#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/iso9660.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"
#include "launcher/music/music.h"
#include "launcher/run/install_register.h"
#include "launcher/run/install_run.h"
#include "launcher/run/startup_conversions.h"
#include "launcher/ui/play_texts.h"
#include "launcher/ui/songs_text.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
// The worker's listener: every call comes from the worker thread.
class WindowListener final : public install::Listener {
public:
    explicit WindowListener(HWND window) : window_(window) {}
    void status(const std::wstring& text) override;
    // The message carries no numbers: the window reads the atomics when it handles the post, so
    // they must be stored first. Posts go out only when per_mille_ reports a change, which keeps
    // the queue from filling during long copies.
    void progress(uint64_t done, uint64_t total) override {
        LauncherState& s = state();
        s.done.store(done);
        s.total.store(total);
        if (per_mille_.changed(done, total)) PostMessageW(window_, msg_progress, 0, 0);
    }
    // Polled from the worker, so a cancel takes effect at its next check. begin_work clears the
    // flag before each run.
    bool cancel_requested() override { return state().cancel_requested.load() != 0; }
    // The window asks on its own thread; this one waits for the answer.
    bool replace_keeping(const std::wstring& data_folder, const std::vector<std::wstring>& files) override {
        std::wstring text =
            tr_format_wide(L"These files in %s were not written by the installation; they are kept:", data_folder) + L"\n\n";
        // Keeps the list to 20 lines at most: 20 files are all named, while 21 give 19 names and a
        // last line with "(2)".
        const size_t shown = files.size() > 20 ? 19 : files.size();
        for (size_t i = 0; i < shown; ++i) text += L"    " + files[i] + L"\n";
        if (shown < files.size()) text += L"    ... (" + std::to_wstring(files.size() - shown) + L")\n";
        text += L"\n" + tr_wide(L"They are moved into the new folder. Replace the installed game files?");
        // SendMessageW returns after the window has answered, so the address of the local text
        // stays valid. PostMessageW would leave the window with a dangling pointer. A nonzero
        // answer means replace.
        return SendMessageW(window_, msg_keep_files, 0, LPARAM(&text)) != 0;
    }

private:
    HWND window_;
    PerMille per_mille_;
};

// The heap copy changes owner with the post: the window frees it, or this side when the post failed.
void post_status(HWND window, const std::wstring& text);
void WindowListener::status(const std::wstring& text) { post_status(window_, text); }

// Made on the heap by the window thread and owned by the worker once it has started. The strings
// are copies, so the worker does not read the launcher folder from the shared state.
struct InstallArgument {
    std::wstring source;
    bool from_volume;
    std::wstring engine_folder;
    HWND window;
};

unsigned __stdcall install_thread_main(void* context) {
    auto* argument = static_cast<InstallArgument*>(context);
    WindowListener listener(argument->window);
    std::wstring text;
    const int code = argument->from_volume
                         ? install::install_from_volume(argument->source, argument->engine_folder, listener, text)
                         : install::install_from_image(argument->source, argument->engine_folder, listener, text);
    // Written before the end is posted; the window reads them only after it arrives.
    LauncherState& s = state();
    s.result = code;
    s.result_text = text;
    PostMessageW(argument->window, msg_work_end, 0, 0);
    // Freed after the post, which still reads the window handle from it.
    delete argument;
    return 0;
}

// Follows the same ownership as InstallArgument: the thread frees it, or the starter does when no
// thread could be created.
struct MusicArgument {
    std::vector<int> releases;
    std::wstring engine_folder;
    HWND window;
};

void post_status(HWND window, const std::wstring& text) {
    // One extra character holds the terminator, so a text of 4 characters takes 5. The receiver
    // must release the copy with delete[], to match this new[].
    wchar_t* copy = new wchar_t[text.size() + 1];
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    if (!PostMessageW(window, msg_status, 0, LPARAM(copy))) delete[] copy;
}

// One listener serves every release in the list, and both it and the status callback reach the
// window through post_status. The releases share a single result and text, so the window gets one
// end message for the whole run.
void convert_music_thread(MusicArgument& argument) {
    WindowListener listener(argument.window);
    const MusicRun run = convert_music_of_releases(
        argument.releases, [&](const std::wstring& text) { post_status(argument.window, text); },
        [&](int release, std::wstring& text) {
            return music::convert_disc_music(argument.engine_folder + install::data_folder_name(release), listener, text);
        });
    // Written before the end is posted; the window reads them only after it arrives.
    LauncherState& s = state();
    s.result = run.result;
    s.result_text = run.text;
    PostMessageW(argument.window, msg_work_end, 0, 0);
}

unsigned __stdcall music_thread_entry(void* context) {
    auto* argument = static_cast<MusicArgument*>(context);
    convert_music_thread(*argument);
    // convert_music_thread works on a reference to this object, so it can be freed only after that
    // call returns.
    delete argument;
    return 0;
}

// Must run before the thread is created: a reset made later could wipe out the worker's first
// progress values or a cancel request. The busy flag it sets makes install_game_files and add_disc
// return at once, and on_install_finished clears it.
void begin_work(bool converting) {
    LauncherState& s = state();
    s.busy = true;
    s.converting = converting;
    s.exit_after = false;
    s.cancel_requested.exchange(0);
    s.done.store(0);
    s.total.store(0);
    s.status_text.clear();
    s.progress_shown = false;
    // The range of 1000 steps fits progress counted per mille.
    SendMessageW(s.progress_bar, PBM_SETRANGE32, 0, 1000);
    SendMessageW(s.progress_bar, PBM_SETPOS, 0, 0);
    // Comes after the flags are set, so the page is refreshed with the work already marked as
    // running.
    refresh_play_page(L"");
}

std::wstring disc_image_title(bool adding) {
    return tr_wide(adding ? L"Choose a Veloran 3 disc image to add (USA, Europe, Japan)"
                          : L"Choose a Veloran 3 disc image (USA, Europe, Japan; other Veloran 3 engine discs: data only)");
}

// Called after a successful install. It does nothing without an old volume, and any answer but Yes
// keeps the file.
void delete_old_volume() {
    LauncherState& s = state();
    if (!install::find_old_volume(s.launcher_folder)) return;
    const std::wstring path = s.launcher_folder + L"kz8.vol";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Stays 0 when the attributes cannot be read; the question is still asked, with that size.
    uint64_t size = 0;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. A high part of 1 and a low part of 0 give 4294967296 bytes.
        size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    const std::wstring question = tr_format_wide(L"The game now reads the unpacked files in the data folder, and no longer uses "
                                                 L"kz8.vol (%s), which an earlier version installed.\n\nDelete kz8.vol?",
                                                 format_size(size));
    // MB_DEFBUTTON2 makes No the default, so pressing Enter does not delete the file.
    if (message_box(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    if (!DeleteFileW(path.c_str())) {
        error_box(tr_format_wide(L"kz8.vol could not be deleted: %s.", windows_error_text(GetLastError())), MB_ICONWARNING);
    }
    refresh_play_page(L"");
}
}  // namespace

// Does not test busy itself, so callers must have done so. The source is the path of a volume or
// of a disc image, and from_volume selects which install routine the worker calls.
void start_install_thread(const std::wstring& source, bool from_volume) {
    LauncherState& s = state();
    begin_work(false);
    SetFocus(s.cancel_button);
    auto* argument = new InstallArgument{source, from_volume, s.launcher_folder, s.window};
    // _beginthreadex returns 0 on failure, which the null test below relies on. It also gives back
    // a handle the caller must close, which join_worker does.
    s.worker = HANDLE(_beginthreadex(nullptr, 0, install_thread_main, argument, 0, nullptr));
    if (!s.worker) {
        // No thread: the work ends at once as a failed install, told the usual way.
        const DWORD error = GetLastError();
        // The thread never ran, so the argument still belongs to this side. The error code is read
        // first because freeing memory may change it.
        delete argument;
        s.result = install::result_failed;
        s.result_text = tr_format_wide(L"The installation could not be started: %s.", windows_error_text(error));
        PostMessageW(s.window, msg_work_end, 0, 0);
    }
}

// False means nothing needed converting and no work was begun. True is returned even when the
// thread could not be created, because the posted end message still brings the run to its close in
// on_install_finished.
bool start_music_conversion() {
    LauncherState& s = state();
    std::vector<int> releases;
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) == 1 && music::conversion_needed(s.launcher_folder + install::data_folder_name(r))) {
            releases.push_back(r);
        }
    }
    if (releases.empty()) return false;
    begin_work(true);
    auto* argument = new MusicArgument{releases, s.launcher_folder, s.window};
    s.worker = HANDLE(_beginthreadex(nullptr, 0, music_thread_entry, argument, 0, nullptr));
    if (!s.worker) {
        // No thread: the conversion ends at once as a failed one, tried again at the next start.
        const DWORD error = GetLastError();
        delete argument;
        s.result = install::result_failed;
        s.result_text = tr_format_wide(L"The music conversion could not be started: %s.", windows_error_text(error));
        PostMessageW(s.window, msg_work_end, 0, 0);
    }
    return true;
}

// Runs on the calling thread, not on the worker. Each installed release adds to one summary, and
// an empty message means no log line and no box.
void show_conversion_summary() {
    LauncherState& s = state();
    ConversionSummary summary;
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) == 1) convert_release(s.launcher_folder + install::data_folder_name(r), install::release_title(r), summary);
    }
    const std::wstring message = summary_message(summary);
    if (message.empty()) return;
    log_printf("start-up conversions: %s\n", wide_to_utf8(message).c_str());
    message_box(message, MB_OK | (summary_is_warning(summary) ? MB_ICONWARNING : MB_ICONINFORMATION));
}

void install_game_files() {
    LauncherState& s = state();
    if (s.busy) return;
    // The volume is offered only while release 0 is not installed. Yes unpacks it, No goes on to
    // the image dialog, and Cancel leaves everything as it is.
    if (version_state(0) != 1 && install::find_old_volume(s.launcher_folder)) {
        const int answer = message_box(tr_wide(L"This folder has kz8.vol, the game files as an earlier version installed them."
                                               L"\n\nUnpack the game files from kz8.vol? (No: install them from a disc image "
                                               L"instead.)"),
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return;
        if (answer == IDYES) {
            start_install_thread(s.launcher_folder + L"kz8.vol", true);
            return;
        }
    }
    const std::wstring image_path = open_file_dialog(disc_image_title(false));
    if (image_path.empty()) return;
    IsoImage image;
    std::wstring error;
    // Opened here just to identify the disc for the question. The worker later receives the path,
    // not this open image.
    if (!iso9660_open(image, image_path, &error)) {
        error_box(tr_format_wide(L"The disc image could not be used: %s.", error), MB_ICONERROR);
        return;
    }
    install::DiscInfo info;
    std::wstring message;
    bool not_engine = false;
    const bool recognised = install::open_disc_image(image, info, message, not_engine);
    // Closed before the result is tested, so the refused and the accepted disc both release the
    // image.
    iso9660_close(image);
    if (!recognised) {
        error_box(message, not_engine ? MB_ICONWARNING : MB_ICONERROR);
        return;
    }
    // The data-only text names the disc and its folder; the other also names the release it is
    // installed as, which is why its three values are filled in by two nested calls.
    std::wstring text =
        info.release == install::release_data_only
            ? install::tr_format2(L"%s is not a version the game plays: its files are extracted as data only, into %s.",
                                  info.display_title, info.data_folder_name)
            : install::tr_format2(tr_format_wide(L"%s is installed as %s, into %s.", info.display_title),
                                  install::release_title(info.release), info.data_folder_name);
    // When the target folder already holds an installation, the question also names the edition
    // whose files would be replaced.
    if (install::data_folder_state(s.launcher_folder, info.data_folder_name) == install::folder_installed) {
        text += L"\n\n" + tr_format_wide(L"The files of %s there are replaced.",
                                         install::installed_edition(s.launcher_folder, info.data_folder_name));
    }
    text += L"\n\n" + tr_wide(info.release == install::release_data_only ? L"Extract them?" : L"Install?");
    if (message_box(text, MB_YESNO | MB_ICONQUESTION) == IDYES) start_install_thread(image_path, false);
}

bool add_disc_image_reported(const std::wstring& image, install::AddedDisc& added) {
    // SetCursor returns the cursor it replaces. It is put back before any message box opens, so
    // the box does not appear under a wait cursor.
    HCURSOR old = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the wait cursor
    std::wstring message;
    const int code = install::add_disc_image(image, state().launcher_folder, added, message);
    SetCursor(old);
    if (code != 0) {
        // Code 2 is shown as a warning and any other nonzero code as an error. The disc is written
        // to the ini only on success, so a failed add is not remembered.
        error_box(message, code == 2 ? MB_ICONWARNING : MB_ICONERROR);
        refresh_play_page(L"");
        return false;
    }
    install::remember_disc(engine_ini_path(), image, added.display_title, added.data_folder);
    return true;
}

void add_disc() {
    LauncherState& s = state();
    if (s.busy) return;
    const std::wstring image = open_file_dialog(disc_image_title(true));
    if (image.empty()) return;
    install::AddedDisc added;
    if (!add_disc_image_reported(image, added)) return;
    // The rows are rebuilt first because the focus line below uses the window handles stored in
    // disc_rows, and the layout has to place the new controls.
    build_disc_rows();
    refresh_play_page(tr_format_wide(L"%s added: its Play starts it.", added.display_title));
    layout_pages();
    if (!s.disc_rows.empty()) SetFocus(s.disc_rows[0].play);
}

// Clearing the handle makes a second call harmless. The wait has no time limit and handles no
// messages, so the window thread must not call this while the worker may still be waiting in
// replace_keeping for an answer: each would wait for the other.
void join_worker() {
    LauncherState& s = state();
    if (!s.worker) return;
    WaitForSingleObject(s.worker, INFINITE);
    CloseHandle(s.worker);
    s.worker = nullptr;
}

// Closes both kinds of work, install and conversion. The worker is joined before its result is
// used and before busy is cleared, so new work cannot start while the old handle is open.
void on_install_finished() {
    LauncherState& s = state();
    join_worker();
    s.busy = false;
    // When an exit was asked for during the work, the window closes without telling the result.
    if (s.exit_after) {
        DestroyWindow(s.window);
        return;
    }
    if (s.converting) {
        s.converting = false;
        refresh_play_page(L"");
        // A conversion's result goes into a note whatever its code, with no box. It is added
        // before the song search, so it stands ahead of the notes about new songs.
        add_songs_note(music_conversion_note(s.result, s.result_text));
        add_new_songs_everywhere();
        if (HWND focus = default_focus_control()) SetFocus(focus);
        return;
    }
    // Done for every install result, before the switch. The choices are built from the launcher
    // folder, whose files may have changed, and the value is loaded again after the list is
    // replaced so that the control matches it.
    for (SettingRow& row : s.rows) {
        if (row.is_choice() && row.section == L"Game" && row.key == L"Language") {
            row.choices = game_language_choices(s.launcher_folder);
            load_row_value(row);
        }
    }
    switch (s.result) {
        case install::result_done:
            refresh_play_page(L"");
            // The old volume is offered for deletion only on this path, so a failed or cancelled
            // install leaves it as a source for another try.
            delete_old_volume();
            if (HWND focus = default_focus_control()) SetFocus(focus);
            break;
        case install::result_cancelled:
            refresh_play_page(tr_wide(L"The installation was cancelled."));
            SetFocus(s.install_button);
            break;
        case install::result_not_playable:
            refresh_play_page(L"");
            error_box(s.result_text, MB_ICONWARNING);
            SetFocus(s.install_button);
            break;
        // Also takes the case where the thread could not be created, since start_install_thread
        // stores result_failed and its own text.
        default:
            refresh_play_page(tr_wide(L"The installation failed."));
            error_box(s.result_text, MB_ICONERROR);
            SetFocus(s.install_button);
            break;
    }
}

}  // namespace ui
