// The loader of the sound and input processor's modules. On the PC the modules are native, so
// loading only records each module path once and logs it.
#pragma once

#include <cstdint>

class IOPLoadModuleBase;

// One row of a module script; a row without an operation ends the script.
struct IopScriptRow {
    void (*operation)(IOPLoadModuleBase* object, const void* argument);
    uint32_t objectOffset;  // added to the object's address before the call
    uint32_t unused1;
    uint32_t unused2;
    const void* argument;  // a number, a text or another script
    uint32_t unused3;
};

class IOPLoadModuleBase {
public:
    IOPLoadModuleBase();
    virtual ~IOPLoadModuleBase() = default;
    virtual void run() {}

    const char* prefix = nullptr;
    int upperCase = 0;
    const char* suffix = nullptr;
    int loadedCount = 0;
    char loadedList[1024];  // the recorded paths, each ended by a zero byte

protected:
    void runScript(const IopScriptRow* script);
};

class RaceIOPLoadModules : public IOPLoadModuleBase {
public:
    void run() override;
};

int iop_module_load(IOPLoadModuleBase* loader, const char* name);
void iop_reboot(IOPLoadModuleBase* loader, const char* name);
void iop_run_script(IOPLoadModuleBase* loader, const IopScriptRow* script);
// The initialiser of the console's modules (the storage locks) belongs to the storage unit,
// which sets it at start; the script calls it once at boot.
void iop_set_modules_initializer(void (*initializer)());
