// The car part files read through the game's file layer: the volume's lookup for their size
// and the file queue for their loads.
#pragma once

void useGameFilesForCarParts();
