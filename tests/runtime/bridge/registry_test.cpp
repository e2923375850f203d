// Table lookups, the RAM guards' message counters, and the module and variant registries.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/bridge/aot.h"
#include "runtime/bridge/program_module.h"

namespace {

// Only this function's address matters; the module test stores it in a body slot so the row is not
// empty.
int body_a(CpuState*) { return 0; }

class AotTableTest : public ::testing::Test {
 protected:
  // Tables, modules and guard counters are process-wide, so each test puts all three back to empty
  // and nothing leaks into the next test.
  void TearDown() override {
    aot_set_tables(nullptr, 0, nullptr, 0);
    program_module_registry_clear();
    ram_guard_reset_counts();
  }
};

TEST_F(AotTableTest, BinarySearchFindsExactAddressesOnly) {
  // The rows are given in ascending address order, which the binary search relies on.
  static const uint32_t kAddresses[] = {0x0084EA, 0x12F000, 0x7E2000, 0x8084EE, 0xC00000, 0xFFFFFF};
  AotEntry rows[6] = {};
  for (int i = 0; i < 6; ++i) rows[i].address = kAddresses[i];
  // The lookup returns a pointer into the caller's array, which is what the equality checks below
  // compare against.
  aot_set_tables(rows, 6, nullptr, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(aot_find_entry(kAddresses[i]), &rows[i]) << i;
  // Each miss sits next to a hit, one above or one below, so only an exact match is accepted.
  for (uint32_t miss : {0u, 0x0084EBu, 0x8084EDu, 0xC00001u, 0x7E1FFFu}) EXPECT_EQ(aot_find_entry(miss), nullptr) << miss;
  // Only the 24-bit address counts.
  EXPECT_EQ(aot_find_entry(0xFF0084EA), &rows[0]);
}

// With no tables set, the lookup falls back to the rows of the module registered under the id
// "main".
TEST_F(AotTableTest, DefaultTablesComeFromTheMainModule) {
  static AotEntry rows[1] = {};
  rows[0].address = 0x8084EE;
  rows[0].bodies[3] = body_a;
  static const RamGuardEntry guards[1] = {{0xFFFFFFFF, 0, 0}};
  // The test reads only the id, the one AOT row and the one guard row; the other fields are left
  // at neutral values.
  static const ProgramModule module = {"main", "", rows, 1, guards, 1, 0x300000, {}, "", ""};
  // Before registration there is neither a table nor a main module, so the lookup misses.
  EXPECT_EQ(aot_find_entry(0x8084EE), nullptr);
  ASSERT_TRUE(program_module_register(&module));
  EXPECT_EQ(aot_find_entry(0x8084EE), &rows[0]);
  // The guard row {$FFFFFFFF} matches no 24-bit address.
  EXPECT_EQ(ram_guard_find(0xFFFFFF), nullptr);
  // An ordinary work-RAM address misses as well, because the only guard row is the out-of-range
  // one.
  EXPECT_EQ(ram_guard_find(0x7E0000), nullptr);
}

// The assertions show the index is first * 2 + second, so (1, 0) gives 2, across the four slots 0
// to 3.
TEST_F(AotTableTest, WidthIndexAndFnv) {
  EXPECT_EQ(aot_width_index(0, 0), 0u);
  EXPECT_EQ(aot_width_index(0, 1), 1u);
  EXPECT_EQ(aot_width_index(1, 0), 2u);
  EXPECT_EQ(aot_width_index(1, 1), 3u);
  // Published FNV-1a-32 values.
  EXPECT_EQ(aot_fnv1a32(nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(aot_fnv1a32(reinterpret_cast<const uint8_t*>("a"), 1), 0xE40C292Cu);
  EXPECT_EQ(aot_fnv1a32(reinterpret_cast<const uint8_t*>("foobar"), 6), 0xBF9CF968u);
}

// Each new address takes a free slot with its own counter until 32 addresses have slots: 0x7E1000
// plus 31 others.
TEST_F(AotTableTest, GuardCountersTrack32AddressesThenShareTheFirst) {
  EXPECT_EQ(ram_guard_count_report(0x7E1000), 1u);
  EXPECT_EQ(ram_guard_count_report(0x7E1000), 2u);
  for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(ram_guard_count_report(0x7E2000 + i), 1u);
  // A 33rd address counts on the first entry.
  EXPECT_EQ(ram_guard_count_report(0x7F0000), 3u);
  EXPECT_EQ(ram_guard_count_report(0x7E1000), 4u);
}

class ModuleRegistryTest : public ::testing::Test {
 protected:
  // Registered modules stay in the registry after a test ends, so every test clears it.
  void TearDown() override { program_module_registry_clear(); }
};

TEST_F(ModuleRegistryTest, RefusesMissingIdsDuplicatesAndASeventeenthModule) {
  // The registry keeps the pointers it is given, since find returns &modules[i]. Static storage
  // keeps them alive until TearDown clears the registry.
  static ProgramModule modules[17];
  static char ids[17][8];
  testing::internal::CaptureStderr();
  EXPECT_FALSE(program_module_register(nullptr));
  ProgramModule empty = {};
  empty.id = "";
  EXPECT_FALSE(program_module_register(&empty));
  std::string log = testing::internal::GetCapturedStderr();
  // A null module and an empty id are both refused with the same message, once per call.
  EXPECT_EQ(log, "[program-module] refusing a module with no id\n[program-module] refusing a module with no id\n");

  for (int i = 0; i < 17; ++i) {
    // The ids are "main", then "m1" to "m16", giving 17 modules.
    std::snprintf(ids[i], sizeof ids[i], i == 0 ? "main" : "m%d", i);
    modules[i] = {};
    modules[i].id = ids[i];
  }
  // The registry holds 16 modules: "main" through "m15".
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(program_module_register(&modules[i]));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(program_module_register(&modules[16]));
  ProgramModule second_main = {};
  second_main.id = "main";
  // The registry is already full, yet the log reports a duplicate rather than "full". So the
  // duplicate check runs before the capacity check.
  EXPECT_FALSE(program_module_register(&second_main));
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "[program-module] registry full (16); module 'm16' dropped\n"
            "[program-module] duplicate module id 'main' -- two generated trees claim the same identity; the second "
            "is ignored\n");
  EXPECT_EQ(program_module_find("main"), &modules[0]);
  EXPECT_EQ(program_module_find("m15"), &modules[15]);
  EXPECT_EQ(program_module_find("m16"), nullptr);
  // A null id finds nothing rather than being dereferenced.
  EXPECT_EQ(program_module_find(nullptr), nullptr);
  // Registering modules does not make any of them current.
  EXPECT_EQ(program_module_current(), nullptr);
}

class VariantRegistryTest : public ::testing::Test {
 protected:
  // Clearing before and after means every test starts with zero records, which the index-based
  // checks below depend on.
  void SetUp() override { variant_registry_clear(); }
  void TearDown() override { variant_registry_clear(); }
  // Every byte outside the description is 0xAB. If the registry copied a tail field without
  // resetting it, that field would show 0xAB.
  static VariantRecord package(const char* id) {
    VariantRecord record;
    std::memset(&record, 0xAB, sizeof record);  // the registry must not trust the tail fields
    std::memset(&record.description, 0, sizeof record.description);
    std::snprintf(record.description.id, sizeof record.description.id, "%s", id);
    return record;
  }
};

TEST_F(VariantRegistryTest, PackageVariantGetsDefaultsAndAClampedPokeCount) {
  VariantRecord in = package("hard-mode");
  // A poke count of 12 is clamped to 8.
  in.description.boot_poke_count = 12;
  // The result points into the registry's own storage, not at `in`.
  const VariantRecord* out = variant_register_package(&in);
  ASSERT_NE(out, nullptr);
  // An empty display name and save namespace take the id. The selector group becomes "default".
  EXPECT_STREQ(out->description.display_name, "hard-mode");
  EXPECT_STREQ(out->description.save_namespace, "hard-mode");
  EXPECT_STREQ(out->description.selector_group, "default");
  EXPECT_EQ(out->description.boot_poke_count, 8u);
  // The builtin flag, the status and the reserved field are set by the registry, not copied from
  // the 0xAB tail.
  EXPECT_EQ(out->builtin, 0u);
  EXPECT_STREQ(out->status, "not yet checked");
  EXPECT_EQ(out->reserved, 0u);

  // The same id again overwrites the record in place.
  VariantRecord again = package("hard-mode");
  std::snprintf(again.description.display_name, 64, "Hard");
  // Registering an id again returns the same record pointer, and the count stays at 1.
  EXPECT_EQ(variant_register_package(&again), out);
  EXPECT_STREQ(out->description.display_name, "Hard");
  EXPECT_EQ(variant_count(), 1);

  VariantRecord no_id = package("");
  // An empty id is refused, and so is a null record.
  EXPECT_EQ(variant_register_package(&no_id), nullptr);
  EXPECT_EQ(variant_register_package(nullptr), nullptr);
}

TEST_F(VariantRegistryTest, BuiltinsWinCollisionsAndSurviveTheDrop) {
  VariantRecord a = package("pkg-a");
  variant_register_package(&a);
  // variant_slot creates a record for a new id, and the test marks it builtin by hand. The order
  // is now pkg-a, original, pkg-b, remix, at indices 0 to 3.
  VariantRecord* builtin = variant_slot("original");
  builtin->builtin = 1;
  VariantRecord b = package("pkg-b");
  variant_register_package(&b);
  VariantRecord* builtin2 = variant_slot("remix");
  builtin2->builtin = 1;
  ASSERT_EQ(variant_count(), 4);

  testing::internal::CaptureStderr();
  VariantRecord clash = package("original");
  // A package with a builtin's id is refused and the builtin record is left as it was.
  EXPECT_EQ(variant_register_package(&clash), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] package variant 'original' collides with the title's builtin variant; ignored\n");

  variant_set_current(variant_at(3));  // "remix", which moves to slot 1
  // Dropping the package variants compacts the builtins in order: original to 0, remix to 1. The
  // current pointer follows remix to its new slot.
  variant_drop_package_variants();
  ASSERT_EQ(variant_count(), 2);
  EXPECT_STREQ(variant_at(0)->description.id, "original");
  EXPECT_STREQ(variant_at(1)->description.id, "remix");
  EXPECT_EQ(variant_current(), variant_at(1));

  // A current package variant that is dropped falls back to the first record.
  VariantRecord c = package("pkg-c");
  variant_register_package(&c);
  // pkg-c sits at index 2, after the two builtins.
  variant_set_current(variant_at(2));
  variant_drop_package_variants();
  EXPECT_EQ(variant_current(), variant_at(0));
}

TEST_F(VariantRegistryTest, FullRegistryDropsTheThirtyThird) {
  // Each call with a new id takes one of the 32 slots.
  for (int i = 0; i < 32; ++i) ASSERT_NE(variant_slot(("v" + std::to_string(i)).c_str()), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(variant_slot("extra"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'extra' dropped\n");
  // Even when the registry is full, an existing id is found. So lookup comes before the capacity
  // check.
  EXPECT_NE(variant_slot("v5"), nullptr);  // existing ids are still found
}

}  // namespace
