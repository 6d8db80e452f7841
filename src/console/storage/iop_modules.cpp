/*
 * Runs tables of operations that set up a module loader, record the module paths it is asked for
 * and call the registered initialiser. RaceIOPLoadModules::run starts the boot script, and
 * iop_run_script walks its rows, going into nested scripts as it meets them. The rows share state
 * through the loader object: prefix, case and suffix set by earlier rows shape the paths of later
 * loads. No module is really loaded and no processor restarted; those steps only log.
 */
#include "console/storage/iop_modules.h"

#include <cstring>

#include "base/log/service_hooks.h"
#include "base/stdlib/console_stdlib.h"
#include "base/stdlib/game_printf.h"
#include "base/stdlib/path_join.h"

namespace {

// Has a constant initial value, so it is null before any start-up code runs. A registration made
// by another source file during static initialisation is therefore not overwritten later.
void (*g_modules_initializer)() = nullptr;

const bool gModulesHookListed = service_hook_slot_listed<g_modules_initializer>("base.iop.modulesInitializer");

// The module path: prefix, the name (upper-cased when asked) and suffix.
void modulePath(const IOPLoadModuleBase* loader, const char* name, char* path, int capacity) {
    char upper[256];
    if (loader->upperCase) {
        // Upper-casing is done on a copy because the names in the scripts are string literals.
        // strncpy adds no zero byte when the name fills the space, hence the next line; longer
        // names are cut to 255 characters.
        std::strncpy(upper, name, sizeof upper - 1);
        upper[sizeof upper - 1] = 0;
        name = ps2_strupr(upper);
    }
    // With the disc paths set, "sio2man.irx" becomes "cdrom0:\SIO2MAN.IRX;1".
    path_join(path, capacity, loader->prefix, name, loader->suffix);
}

// Rows made by row() have offset 0 and so act on the loader itself.
IOPLoadModuleBase* target(IOPLoadModuleBase* object, const IopScriptRow& row) {
    return reinterpret_cast<IOPLoadModuleBase*>(reinterpret_cast<char*>(object) + row.objectOffset);
}

// Keeps the pointer, not a copy, so the text must outlive the loader's use of it; the same goes
// for the suffix.
void opSetPrefix(IOPLoadModuleBase* o, const void* a) { o->prefix = static_cast<const char*>(a); }
void opSetUpperCase(IOPLoadModuleBase* o, const void* a) { o->upperCase = a != nullptr; }
void opSetSuffix(IOPLoadModuleBase* o, const void* a) { o->suffix = static_cast<const char*>(a); }
// Resetting the count is enough: the old text stays in the list, but the search in iop_module_load
// goes by the count.
void opClearList(IOPLoadModuleBase* o, const void*) { o->loadedCount = 0; }
void opLoad(IOPLoadModuleBase* o, const void* a) { iop_module_load(o, static_cast<const char*>(a)); }
void opReboot(IOPLoadModuleBase* o, const void* a) { iop_reboot(o, static_cast<const char*>(a)); }
void opScript(IOPLoadModuleBase* o, const void* a) { iop_run_script(o, static_cast<const IopScriptRow*>(a)); }
void opNothing(IOPLoadModuleBase*, const void*) {}
void opModulesInit(IOPLoadModuleBase*, const void*) {
    if (g_modules_initializer) g_modules_initializer();
}

// Never dereferenced: opSetUpperCase only tests its argument for null.
const void* const kOn = reinterpret_cast<const void*>(uintptr_t(1));

constexpr IopScriptRow row(void (*operation)(IOPLoadModuleBase*, const void*), const void* argument = nullptr) {
    return IopScriptRow{operation, 0, 0, 0, argument, 0};
}

const IopScriptRow kDiscPaths[] = {
    row(opSetPrefix, "cdrom0:\\"),
    row(opSetUpperCase, kOn),
    row(opSetSuffix, ";1"),
    row(nullptr),
};

// Order matters: the disc paths must be set before the loads that use them, and the list is
// cleared ahead of the first load, so a second run records everything afresh. The module
// initialiser comes after the last load. The closing null row is what stops the walk.
const IopScriptRow kRaceScript[] = {
    row(opNothing),
    row(opScript, kDiscPaths),
    row(opClearList),
    row(opReboot, "ioprp224.img"),
    row(opClearList),
    row(opNothing),
    row(opNothing),
    row(opScript, kDiscPaths),
    row(opLoad, "memclear.irx"),
    row(opScript, kDiscPaths),
    row(opLoad, "sio2man.irx"),
    row(opLoad, "mtapman.irx"),
    row(opLoad, "mcman.irx"),
    row(opLoad, "mcserv.irx"),
    row(opLoad, "padman.irx"),
    row(opLoad, "libsd.irx"),
    row(opLoad, "usbd.irx"),
    row(opLoad, "ilink.irx"),
    row(opScript, kDiscPaths),
    row(opNothing),
    row(opLoad, "libomk.irx"),
    row(opLoad, "omkcdvd.irx"),
    row(opLoad, "omkspu2.irx"),
    row(opLoad, "omkstr.irx"),
    row(opLoad, "omk1394.irx"),
    row(opLoad, "omkusb.irx"),
    row(opModulesInit),
    row(nullptr),
};

}  // namespace

IOPLoadModuleBase::IOPLoadModuleBase() { loadedList[0] = 0; }

void IOPLoadModuleBase::runScript(const IopScriptRow* script) { iop_run_script(this, script); }

void RaceIOPLoadModules::run() { runScript(kRaceScript); }

void iop_run_script(IOPLoadModuleBase* loader, const IopScriptRow* script) {
    // A null script does nothing. A nested script runs to its end before the next row here.
    for (const IopScriptRow* r = script; r && r->operation; ++r) r->operation(target(loader, *r), r->argument);
}

int iop_module_load(IOPLoadModuleBase* loader, const char* name) {
    char path[256];
    modulePath(loader, name ? name : "", path, sizeof path);
    int used = 0;
    // Walks the packed texts, so that "used" ends at the first free byte. "cdrom0:\MEMCLEAR.IRX;1"
    // takes 22 characters and a zero byte, which puts the second entry at 23.
    for (int i = 0; i < loader->loadedCount; ++i) {
        const char* entry = loader->loadedList + used;
        // Whole paths are compared, so the same name under another prefix counts as a different
        // module. 1 means already recorded.
        if (std::strcmp(entry, path) == 0) return 1;
        used += int(std::strlen(entry)) + 1;
    }
    int length = int(std::strlen(path)) + 1;
    // A path that does not fit whole is logged but not recorded, so loading it again gives 0
    // again.
    if (used + length <= int(sizeof loader->loadedList)) {
        std::memcpy(loader->loadedList + used, path, size_t(length));
        ++loader->loadedCount;
    }
    gamePrintf("iop: module %s (native on PC)\n", path);
    return 0;
}

// Leaves the list of recorded modules alone; the script clears it with a row of its own.
void iop_reboot(IOPLoadModuleBase* loader, const char* name) {
    char path[256];
    modulePath(loader, name ? name : "", path, sizeof path);
    gamePrintf("iop: reboot with %s (not on PC)\n", path);
}

void iop_set_modules_initializer(void (*initializer)()) { g_modules_initializer = initializer; }
