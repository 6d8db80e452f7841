// The race cars' state at a race's end as fixed-width little-endian records: values only, never
// the links between the race's objects, so that two runs of one race with the same input can be
// compared byte for byte. Test runs name the file by KZ8PC_CAR_RECORDS.
#pragma once

#include <cstdint>
#include <vector>

class DynamicsConductor;

// "KZ8C", the version, the car count and the race clock, then one record a car.
constexpr uint32_t kCarRecordsHeadBytes = 16;
constexpr uint32_t kCarRecordBytes = 176;

std::vector<uint8_t> raceCarRecords(const DynamicsConductor& conductor);
// Writes the records to the file KZ8PC_CAR_RECORDS names, when it names one.
void raceCarRecordsDump(const DynamicsConductor* conductor);
