// kz8savefixture FOLDER: writes small game status saves (version 8 with lists and sections,
// version 7) for fuzz seeds and hand tests.
#include <cstdio>
#include <string>
#include <vector>

#include "save_builder.h"

namespace {

// Writes the tables that follow the car and wheel records, in the order the layout fixes. Version
// 7 (old) has tables of fixed size filled with empty values where version 8 has named lists, so
// each branch must stay at its place in the sequence.
void fixedTables(fixtures::SaveBody& b, bool old) {
    fixtures::licence_table(b);
    if (old) {
        for (int i = 0; i < 382; ++i) b.u32(i == 1 ? 0 : 8);
        for (int i = 0; i < 44; ++i) b.u32(359999999);
        for (int i = 0; i < 144; ++i) b.u32(359999999).u32(359999999).u32(359999999).u32(359999999).u32(8);
    } else {
        b.list({{"EVT00001", {0, 0, 0, 0}}}).list({{"course_a", {1, 0, 1, 0}}}).list({});
    }
    fixtures::time_trial_tables(b);
    if (old) {
        for (int c = 0; c < 44; ++c) {
            for (int r = 0; r < 12; ++r) b.u32(359999999);
            // Each of the 44 blocks is 768 bytes: 12 times of 4 bytes make 48, and zeros fill the
            // other 720.
            b.fill(768 - 48, 0);
        }
    } else {
        b.list({});
    }
    fixtures::machine_test_tables(b);
    if (old) b.fill(200, 0);
    else b.list({{"set_b", {1}}});
    fixtures::championship(b);
    fixtures::options_block(b, {1, 2});
    // The name is eight bytes of value 1, not printable text; the list stores a length before it,
    // so such bytes are kept as they are.
    if (!old) b.list({{std::string(8, '\x01'), {0, 1, 0, 0}}});
}

// The counts in the fixed part must equal the records appended after it: cars records from the
// loop, then one wheel. Without cars the current car is -1.
std::vector<uint8_t> body(bool old, uint32_t cars) {
    fixtures::SaveBody b;
    fixtures::FixedPart f;
    f.cars = cars;
    f.wheels = 1;
    f.currentCar = cars ? 0 : -1;
    fixtures::fixed_part(b, f);
    for (uint32_t i = 0; i < cars; ++i) fixtures::car_record(b, uint8_t(i), int32_t(i));
    fixtures::wheel_record(b, "");
    fixedTables(b, old);
    return b.data;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8savefixture FOLDER\n");
        return 2;
    }
    std::string folder = std::string(argv[1]) + "/";
    std::vector<uint8_t> v8 = body(false, 1);
    fixtures::SaveBody sections;
    sections.section(8, {40, 0, 0, 0}).section(9, {1, 2});
    std::vector<uint8_t> v8s = v8;
    // Sections go straight after the last table, before save_block, so the header's size and CRC
    // cover them too.
    v8s.insert(v8s.end(), sections.data.begin(), sections.data.end());
    bool ok = write(folder + "v8_one_car.sav", fixtures::save_block(8, 0, v8)) &&
              write(folder + "v8_sections.sav", fixtures::save_block(8, 0, v8s)) &&
              write(folder + "v7_two_cars.sav", fixtures::save_block(7, 0, body(true, 2)));
    if (!ok) std::fprintf(stderr, "kz8savefixture: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
