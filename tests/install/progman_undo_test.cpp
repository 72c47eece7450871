/*
 * Checks how Program Manager's group texts are read and how groups and items are taken away again.
 * The first tests feed fixed texts to ProgmanGroupInfoIsEmpty and ProgmanGroupItems and need no
 * machine. The later ones call TProgmanUndo on a temporary machine; there the items of a group
 * must go before the group itself, since a request to delete a group that still has items leaves
 * it in place.
 */
#include "install/progman_undo.h"

#include <gtest/gtest.h>

#include "platform/progman.h"
#include "platform/snapshot.h"
#include "temp_machine.h"

namespace {

using namespace setup;

// A text cut off before the count is treated as not empty, so an unreadable answer does not pass
// for an empty group.
TEST(ProgmanGroupInfo, EmptyOnlyWhenTheCountIsZero) {
  struct Case {
    const char* info;
    bool empty;
  } cases[] = {
      {"\"My App\",Group5,0,1\r\n", true},
      {"\"My App\",Group5,3,1\r\n\"a\",\"x.exe\",\"\",\"\",16,16,0,0,0\r\n", false},
      {"\"Odd, name\",Group5,0,1\r\n", true},  // the name's own comma is passed over
      {"\"My App\",Group5", false},
      {"\"My App\"", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgmanGroupInfoIsEmpty(c.info), c.empty) << c.info;
}

TEST(ProgmanGroupInfo, ItemsAsTheRequestListsThem) {
  // The quotes inside A's command stay part of it. The last three numbers are icon index, hotkey
  // and minimize: 3,0,1 for A and 0,7,0 for B.
  const auto items = ProgmanGroupItems(
      "\"G\",Group5,2,1\r\n"
      "\"A, b\",\"\"C:\\x y\\a.exe\" /q\",\"C:\\x y\",\"C:\\i.ico\",16,16,3,0,1\r\n"
      "\"B\",\"C:\\b.exe\",\"\",\"\",88,16,0,7,0\r\n");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const TProgmanItemInfo& a = (*items)[0];
  EXPECT_EQ(a.name + "|" + a.command + "|" + a.directory + "|" + a.icon_path,
            "A, b|\"C:\\x y\\a.exe\" /q|C:\\x y|C:\\i.ico");
  EXPECT_EQ(a.icon_index, 3);
  EXPECT_TRUE(a.minimize);
  EXPECT_EQ((*items)[1].hotkey, 7);
  EXPECT_EQ(ProgmanGroupItems("\"G\",Group5,0,1\r\n")->size(), 0u);
  // Texts that cannot be told apart, and lines of another shape.
  for (const char* odd : {"\"G\",Group5,1,1\r\n\"a\",\"b\",\"c\",\"d\",\"e\",1,1,0,0,0\r\n",
                          "\"G\",Group5,1,1\r\n\"a\",\"b\",\"c\",\"d\",1,1,x,0,0\r\n",
                          "\"G\",Group5,1,1\r\n1,2,3\r\n", "\"G\",Group5,0,1"})
    EXPECT_FALSE(ProgmanGroupItems(odd)) << odd;
}

TEST(ProgmanUndo, RemovesItemsThenTheEmptyGroup) {
  platform::MachineOptions nt351;
  nt351.windows = "nt351";
  kovo_test::TempMachine machine(nt351);
  const platform::Snapshot before = platform::TakeSnapshot();
  ASSERT_TRUE(platform::ProgramManager().Execute(
      "[CreateGroup(\"My App\",0)][AddItem(C:\\a.exe,A)][AddItem(C:\\b.exe,B)]"));
  {
    TProgmanUndo undo;
    undo.DeleteGroupOrItem("My App", "");  // not empty yet: kept
    undo.DeleteGroupOrItem("My App", "B");
    undo.DeleteGroupOrItem("My App", "B");  // gone already: ignored
    undo.DeleteGroupOrItem("My App", "");
    const auto groups = platform::ProgmanGroups();
    ASSERT_EQ(groups[1].name, "My App");  // after Startup, the other personal group
    // Item A is left, so deleting B twice took away one item.
    EXPECT_EQ(groups[1].items.size(), 1u);
    undo.DeleteGroupOrItem("My App", "A");
    undo.DeleteGroupOrItem("My App", "");
    undo.DeleteGroupOrItem("Nowhere", "");
  }
  EXPECT_EQ(platform::DiffSnapshots(before, platform::TakeSnapshot()), std::vector<std::string>{});
}

// Passes when the calls return without throwing or crashing.
TEST(ProgmanUndo, IgnoresAMachineWithoutProgramManager) {
  kovo_test::TempMachine machine;  // nt4
  TProgmanUndo undo;
  undo.DeleteGroupOrItem("My App", "A");
  undo.DeleteGroupOrItem("My App", "");
  SUCCEED();
}

}  // namespace
