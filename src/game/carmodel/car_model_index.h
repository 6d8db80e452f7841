// The car model index: the files of the day models' folder by the name code of their file
// name, sorted by code, which is how a car's model code finds its file in every model folder.
#pragma once

#include <cstddef>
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
// The path of a model file in a model folder (0 day, 1 night, 2 menus, 3 evening); false for no
// name, another folder or a path that does not fit.
bool carModelFolderPath(const char* name, int set, char* out, size_t size);
// The same for a model code's file, when the index holds the code.
bool carModelPath(uint64_t code, int set, char* out, size_t size);
