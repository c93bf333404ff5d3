// The id index answers lookups by id as a scan from the list's start would.
#include <gtest/gtest.h>

#include <vector>

#include "inspect/pipeline_shared.h"

namespace {

// The reference answer is the lowest index holding id, or kNone when no entry does.
size_t scan(const std::vector<uint64_t> &ids, uint64_t id) {
  for (size_t i = 0; i < ids.size(); i++)
    if (ids[i] == id) return i;
  return FirstPositionIndex::kNone;
}

}  // namespace

TEST(FirstPositionIndex, FindsWhatAScanFromTheStartFinds) {
  std::vector<std::vector<uint64_t>> lists = {
      {},
      {7},
      {5, 9, 5, 0, 9, 12},                          // repeats: the first entry wins
      {1ull << 63, (1ull << 63) + 16, 1ull << 40},  // large ids
  };
  // 7919 and 3001 share no factor, so i and i + 3001 give the same id, and ids 1 to 3001 repeat
  // within 5000 entries.
  std::vector<uint64_t> many;  // enough entries to collide in the table
  for (uint64_t i = 0; i < 5000; i++) many.push_back((i * 7919) % 3001 + 1);
  lists.push_back(many);

  for (const std::vector<uint64_t> &ids : lists) {
    FirstPositionIndex index;
    index.build(ids, [](uint64_t id) { return id; });
    ASSERT_TRUE(index.built());
    // The probes include ids that no list holds, such as 3002, and ids that only some lists hold.
    for (uint64_t probe : std::vector<uint64_t>{1, 5, 7, 9, 12, 13, 3001, 3002, 1ull << 63, (1ull << 63) + 16})
      EXPECT_EQ(index.find(probe), scan(ids, probe)) << "id " << probe << " in a list of " << ids.size();
    for (uint64_t id : ids) {
      if (id != 0) {
        EXPECT_EQ(index.find(id), scan(ids, id));
      }
    }
  }
}

// An index built after another is destroyed finds only its own entries: 1, which only the first
// index held, gives kNone.
TEST(FirstPositionIndex, ReusedStorageHoldsNothingOfTheLastIndex) {
  {
    FirstPositionIndex first;
    first.build(std::vector<uint64_t>{1, 2, 3, 4}, [](uint64_t id) { return id; });
  }
  FirstPositionIndex second;
  second.build(std::vector<uint64_t>{4}, [](uint64_t id) { return id; });
  EXPECT_EQ(second.find(4), 0u);
  EXPECT_EQ(second.find(1), FirstPositionIndex::kNone);
}
