// Reading the capture's files back in the tests: member names in document order, and the members
// of a checkpoint and of a journal row as the tools that read them expect.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace coverage_test {

using Json = nlohmann::ordered_json;

inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

inline const std::vector<std::string> kCheckpointMembers = {
    "schema", "capture_id", "rom_title", "sequence", "identity", "total_tier_hits", "distinct_sites",
    "overflowed_tuples", "journal_write_failures", "discoveries", "ram_routines_overflow", "ram_routines",
    "dropped_cost_samples", "costs", "checkpoint_complete"};

inline const std::vector<std::string> kJournalRowMembers = {"schema", "capture_id", "rom_title", "sequence",
                                                            "identity", "row"};

inline const std::string kCheckpointTail = ",\"checkpoint_complete\":true}\n";

}  // namespace coverage_test
