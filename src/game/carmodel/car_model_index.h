// The car model index: the files of the day models' folder by the name code of their file
// name, sorted by code, which is how a car's model code finds its file in every model folder.
#pragma once

#include <cstdint>

// Lists a folder's file names: calls each(name, user) once a file.
using CarModelFolderLister = void (*)(const char* folder, void (*each)(const char* name, void* user), void* user);

// Builds the index from the folder "cars/day" (the names are copied).
void carNameIndexLoadFrom(CarModelFolderLister list);
void carNameIndexReset();
int carNameIndexCount();
// The file name of a model code; an unknown code names the first entry, as the console's
// lookup did; null when the index is empty.
const char* carFileName(uint64_t code);
// Whether the index holds exactly this code.
bool carModelExists(uint64_t code);
// The file name of a model code only when the index holds it: a car never borrows another
// car's model.
const char* carFileNameIfExists(uint64_t code);
