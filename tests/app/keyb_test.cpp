// The keyboard driver: byte streams from the keyboard in, held keys and the
// press buffer out.
#include "app/keyb.h"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <vector>

#include "platform/headless.h"

namespace {

// Feeds raw keyboard bytes to the installed driver, then compares the held-key table `key` with
// expected values and drains the press buffer through Mkbhit and Mgetch. The driver keeps its
// state in globals, so a test clears the table or buffer indexes it depends on, calls IniKeyb
// before delivering bytes and CloseKeyb afterwards. The lifecycle tests watch interrupt vector 9
// and the buffer's wrap-around, and the last test checks the key_ascii lookup table without
// running the driver.
struct StreamCase {
  const char* name;
  std::vector<unsigned char> bytes;
  // Entries left out of this map are not checked, so a case must list a code with 0 to prove that
  // it stayed clear.
  std::map<int, int> keys;  // entries of `key` to check
  // The complete buffer content in order; an extra press fails the case just as a missing one
  // does.
  std::vector<int> buffered;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }


class KeyboardDriver : public ::testing::TestWithParam<StreamCase> {
protected:
  void SetUp() override {
    headless::reset();
    // The table and both indexes outlive a test, so a key left held or a press left unread would
    // leak into the next case.
    for (auto& k : key) k = 0;
    index_read_kbuf = 0;
    index_write_kbuf = 0;
    IniKeyb();
  }
  void TearDown() override { CloseKeyb(); }
};

TEST_P(KeyboardDriver, TurnsBytesIntoHeldKeysAndPresses) {
  const StreamCase& c = GetParam();
  headless::deliver_keyboard(c.bytes);
  for (auto [code, want] : c.keys) EXPECT_EQ(key[code], want) << c.name << ": key[" << std::hex << code << "h]";
  std::vector<int> got;
  while (Mkbhit()) got.push_back(Mgetch());
  EXPECT_EQ(got, c.buffered) << c.name;
}

// Codes run upward from 10h, so presses(16) ends at 1Fh. Bit 7 must stay clear, because 9Fh would
// be the release of 1Fh.
std::vector<unsigned char> presses(int n) {
  std::vector<unsigned char> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(0x10 + i));
  return out;
}

std::vector<int> codes(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(0x10 + i);
  return out;
}

// An E0h prefix moves a key to its code plus 80h: E0h 48h lands in C8h and leaves 48h alone.
// Sixteen presses fill only fifteen places, so 1Fh is marked as held but never buffered. Tests are
// named by index because the descriptive names hold spaces and punctuation that GoogleTest does
// not accept.
INSTANTIATE_TEST_SUITE_P(
    Streams, KeyboardDriver,
    ::testing::Values(
        StreamCase{"plain press", {0x48}, {{0x48, 1}, {0xC8, 0}}, {0x48}},
        StreamCase{"plain press and release", {0x1E, 0x9E}, {{0x1E, 0}}, {0x1E}},
        StreamCase{"grey UP is its own key", {0xE0, 0x48}, {{0xC8, 1}, {0x48, 0}}, {0xC8}},
        StreamCase{"grey UP with Num Lock on: fake shift ignored",
                   {0xE0, 0x2A, 0xE0, 0x48},
                   {{0xC8, 1}, {0x2A, 0}, {0xAA, 0}},
                   {0xC8}},
        StreamCase{"fake shift release ignored too",
                   {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA},
                   {{0xC8, 0}, {0x2A, 0}, {0xAA, 0}},
                   {0xC8}},
        StreamCase{"a real left Shift", {0x2A}, {{0x2A, 1}}, {0x2A}},
        StreamCase{"right Ctrl", {0xE0, 0x1D}, {{0x9D, 1}, {0x1D, 0}}, {0x9D}},
        StreamCase{"Pause sets and clears 9Dh and 45h",
                   {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
                   {{0x9D, 0}, {0x45, 0}, {0x1D, 0}},
                   {0x9D, 0x45}},
        StreamCase{"typematic repeat buffers each press", {0x39, 0x39, 0x39}, {{0x39, 1}}, {0x39, 0x39, 0x39}},
        StreamCase{"sixteen presses keep fifteen", presses(16), {{0x1F, 1}}, codes(15)},
        StreamCase{"a release clears its entry even when the buffer is full",
                   [] {
                     auto b = presses(16);
                     b.push_back(0x9F);
                     return b;
                   }(),
                   {{0x1F, 0}, {0x1E, 1}},
                   codes(15)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(KeyboardDriverLifecycle, InstallsAndRestoresTheVector) {
  headless::reset();
  InterruptHandler before = getvect(9);
  IniKeyb();
  EXPECT_EQ(getvect(9), &KeyHandler);
  EXPECT_EQ(keyb_oldhandler, before);
  CloseKeyb();
  EXPECT_EQ(getvect(9), before);
  // With the system's handler back, bytes no longer reach the table.
  key[0x10] = 0;
  headless::deliver_keyboard({0x10});
  EXPECT_EQ(key[0x10], 0);
}

TEST(KeyboardDriverLifecycle, BufferWrapsAroundItsSixteenSlots) {
  headless::reset();
  index_read_kbuf = 0;
  index_write_kbuf = 0;
  IniKeyb();
  // Six presses a round make thirty in all, and the indexes are not reset in between. The third
  // round takes the count from 12 to 18 and so crosses the end of the sixteen slots. Releases such
  // as 82h must add nothing, or the codes read would fall out of step.
  for (int round = 0; round < 5; ++round) {
    headless::deliver_keyboard({0x02, 0x82, 0x03, 0x83, 0x04, 0x84, 0x05, 0x85, 0x06, 0x86, 0x07, 0x87});
    for (int c = 2; c <= 7; ++c) ASSERT_EQ(Mgetch(), c) << "round " << round;
    EXPECT_EQ(Mkbhit(), 0);
  }
  CloseKeyb();
}

TEST(KeyAscii, TranslatesCodesForClients) {
  // The int16_t casts make two expected values negative: 8500h becomes -31488, so the table has to
  // yield the sign-extended number.
  const std::map<int, int> want = {
      {0x00, -79},   {0x01, 27},     {0x02, '1'},    {0x0B, '0'},    {0x0C, 39},     {0x0D, -83},
      {0x10, 'Q'},   {0x1C, 13},     {0x1E, 'A'},    {0x27, -91},    {0x28, 123},    {0x2B, 125},
      {0x2C, 'Z'},   {0x33, ','},    {0x39, ' '},    {0x3B, 0x3B00}, {0x44, 0x4400}, {0x55, -79},
      {0x56, '<'},   {0x57, int16_t(0x8500)}, {0x58, int16_t(0x8600)}, {0x52, 0x100}, {0x49, 0x109},
      {0x45, 0x10A}, {0xB5, 0x10B},  {0x37, 0x10C},  {0x9C, 0x10D},  {0x4A, 0x10E},  {0x4E, 0x10F},
      {0x53, 0x110}, {0x1D, 0x111},  {0x9D, 0x112},  {0x2A, 0x113},  {0x36, 0x114},  {0x38, 0x115},
      {0xB8, 0x116}, {0x3A, 0x117},  {0x54, 0x118},  {0xB7, 0x119},  {0x46, 0x11A},  {0xC8, 0x4800},
      {0xD3, 0x5300}, {0x59, 0x59},  {0x7F, 0x7F},   {0x80, 0x80},   {0xFF, 0xFF},   {0xCA, 0xCA}};
  for (auto [code, value] : want) EXPECT_EQ(key_ascii[code], value) << "key_ascii[" << std::hex << code << "h]";
}

}  // namespace
