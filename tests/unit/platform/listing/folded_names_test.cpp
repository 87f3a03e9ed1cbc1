// The packed names must keep the order, lookups and changes of an ordered set of the same
// names, across block boundaries and the repacking after removals.
#include "platform/listing/folded_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace descpull {
namespace {

using Model = std::set<std::string, FoldedNameOrder>;

std::vector<std::string> Listed(const FoldedNames& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::string> Listed(const Model& model) {
  return std::vector<std::string>(model.begin(), model.end());
}

// Names of every length up to a host name's longest, case variants of each other among them, so
// that a few hundred fill a block.
std::vector<std::string> NamePool() {
  std::vector<std::string> pool;
  for (int i = 0; i < 600; ++i) {
    std::string name = "f" + std::to_string(i) + ".Zip";
    if (i % 3 == 0) name = "F" + std::to_string(i) + ".ZIP";
    if (i % 7 == 0) name += "\xe9";
    if (i % 2 == 0) name += std::string(255 - name.size(), 'x');
    pool.push_back(name);
    if (i % 4 == 0) pool.push_back("f" + std::to_string(i) + ".zip");  // a case variant
  }
  return pool;
}

void ExpectLookupsAsModel(const FoldedNames& names, const Model& model,
                          const std::vector<std::string>& pool) {
  for (const std::string& name : pool) {
    EXPECT_EQ(names.contains(name), model.contains(name)) << name;
    auto found = names.lower_bound(name);
    auto expected = model.lower_bound(name);
    if (expected == model.end()) {
      EXPECT_TRUE(found == names.end()) << name;
    } else {
      ASSERT_FALSE(found == names.end()) << name;
      EXPECT_EQ(*found, *expected) << name;
    }
  }
}

// The order compared one byte at a time, as it is defined: a-z upper-cased first, then the
// shorter name, then bytewise.
bool ComesBefore(std::string_view a, std::string_view b) {
  auto folded = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]);
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Bytes on either side of the letters, and high bytes whose low seven bits are letters, at every
// position of the eight-byte steps and of the tail.
TEST(FoldedNamesTest, OrderIsFoldedBytesThenLengthThenBytes) {
  const std::string alphabet = std::string("@AZ[`az{0._~\x7f") + "\x80\xc1\xe1\xfa\xfb\xff";
  std::mt19937 random(26);
  std::uniform_int_distribution<size_t> length(0, 19);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  auto name = [&] {
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    return text;
  };
  FoldedNameOrder order;
  for (int i = 0; i < 20000; ++i) {
    std::string a = name();
    std::string b = i % 2 == 0 ? name() : a;
    if (!b.empty() && i % 4 == 1) b[pick(random) % b.size()] ^= 0x20;  // a case or near variant
    EXPECT_EQ(order(a, b), ComesBefore(a, b)) << a << " / " << b;
    EXPECT_EQ(order(b, a), ComesBefore(b, a)) << b << " / " << a;
  }
}

TEST(FoldedNamesTest, ReadingInAnyOrderListsAsTheOrderedSet) {
  std::vector<std::string> pool = NamePool();
  std::shuffle(pool.begin(), pool.end(), std::mt19937(26));
  FoldedNames names;
  Model model;
  for (size_t i = 0; i < pool.size(); i += 2) {  // half of them, so that lookups also miss
    ASSERT_TRUE(names.AddUnordered(pool[i]));
    model.insert(pool[i]);
  }
  names.Order();
  EXPECT_EQ(names.size(), model.size());
  EXPECT_EQ(Listed(names), Listed(model));
  ExpectLookupsAsModel(names, model, pool);
  EXPECT_FALSE(names.lower_bound("\xff") != names.end());
}

// Series of changes in batches as a watch reports them: after each, the same names as the set
// that took them one by one, however many names went and were packed away.
TEST(FoldedNamesTest, EverySeriesOfChangesEndsAsTheOrderedSet) {
  const std::vector<std::string> pool = NamePool();
  std::mt19937 random(26);
  FoldedNames names;
  Model model;
  for (size_t i = 0; i < pool.size(); i += 3) {
    ASSERT_TRUE(names.AddUnordered(pool[i]));
    model.insert(pool[i]);
  }
  names.Order();

  FoldedNames copy;
  Model copyModel;
  for (int batch = 0; batch < 300; ++batch) {
    std::vector<EntryChange> changes;
    size_t count = 1 + random() % 40;
    // Later batches mostly remove, so that the blocks empty and are packed again.
    bool removing = batch >= 200;
    for (size_t i = 0; i < count; ++i) {
      const std::string& name = pool[random() % pool.size()];
      bool added = removing ? random() % 8 == 0 : random() % 2 == 0;
      changes.push_back({name, added});
      if (added) {
        model.insert(name);
      } else {
        model.erase(name);
      }
    }
    ASSERT_TRUE(names.Apply(changes));
    ASSERT_EQ(Listed(names), Listed(model)) << "batch " << batch;
    // A listing that a search still holds is copied before it changes; the two go their ways.
    if (batch == 150) {
      copy = names;
      copyModel = model;
    }
  }
  ExpectLookupsAsModel(names, model, pool);
  EXPECT_EQ(Listed(copy), Listed(copyModel));
  ASSERT_TRUE(copy.Apply({{pool[1], false}, {"new.zip", true}}));
  copyModel.erase(pool[1]);
  copyModel.insert("new.zip");
  EXPECT_EQ(Listed(copy), Listed(copyModel));
}

TEST(FoldedNamesTest, LastChangeOfANameInABatchDecides) {
  FoldedNames names;
  ASSERT_TRUE(names.AddUnordered("a.zip"));
  ASSERT_TRUE(names.AddUnordered("b.zip"));
  names.Order();
  ASSERT_TRUE(names.Apply({{"a.zip", false},
                           {"a.zip", true},
                           {"b.zip", true},
                           {"b.zip", false},
                           {"c.zip", true},
                           {"c.zip", false},
                           {"d.zip", false},
                           {"d.zip", true},
                           {"D.ZIP", true}}));
  EXPECT_EQ(Listed(names), (std::vector<std::string>{"a.zip", "D.ZIP", "d.zip"}));
}

// A change that cannot be held is refused whole, never cut, so the listing is read anew.
TEST(FoldedNamesTest, NameThatCannotBeHeldLeavesTheNamesAsTheyWere) {
  FoldedNames names;
  const std::string longest(255, 'n');
  const std::string tooLong(256, 'n');
  EXPECT_TRUE(names.AddUnordered(longest));
  EXPECT_FALSE(names.AddUnordered(tooLong));
  names.Order();
  EXPECT_FALSE(names.Apply({{"a.zip", true}, {tooLong, true}}));
  EXPECT_EQ(Listed(names), std::vector<std::string>{longest});
}

}  // namespace
}  // namespace descpull
