// The car and race database rebuilt from its SQLite form into the console's three images.
#pragma once

#include <cstddef>
#include <string>

#include "game/database/extras.h"
#include "game/database/table_loader.h"

struct ParamdbImages {
    std::string paramdb;
    std::string paramstr;
    std::string paramunistr;
    ExtrasList extras;
};

bool db_load_paramdb(const void* bytes, size_t count, ParamdbImages& images, WarningList& warnings, std::string& error);
