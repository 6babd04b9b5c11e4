// The console's format language, output compared octet for octet.
#include "console_fixture.h"

#include <climits>

namespace console_test {
namespace {

class Format : public Console {
protected:
  void SetUp() override {
    Console::SetUp();
    configure(false);
  }
};

struct NumberCase {
  const char *fmt;
  std::uint32_t arg;
  const char *out;
};

const NumberCase kNumberCases[] = {
    {"%5d", 42u, "   42"},
    {"%5d", static_cast<std::uint32_t>(-42), "  -42"},
    {"%05d", static_cast<std::uint32_t>(-42), "-0042"},
    {"%d", 0u, "0"},
    {"%d", 0x80000000u, "-2147483648"},
    {"%i", 0x7FFFFFFFu, "2147483647"},
    {"%i", 0xFFFFFFFFu, "-1"},
    {"%u", 0xFFFFFFFFu, "4294967295"},
    {"%u", 0x80000000u, "2147483648"},
    {"%x", 255u, "ff"},
    {"%X", 255u, "ff"},
    {"%p", 0xDEADBEEFu, "deadbeef"},
    {"%x", 0xFFFFFFFFu, "ffffffff"},
    {"%x", 0u, "0"},
    {"%04x", 0x2Fu, "002f"},
    {"%8x", 0x2Fu, "      2f"},
    {"%15d", 5u, "              5"},   // 14 spaces
    {"%16d", 5u, "5"},                 // 15 or more fill characters: none at all
    {"%3d", static_cast<std::uint32_t>(-5), " -5"},
    {"%2d", static_cast<std::uint32_t>(-5), "-5"},
    {"%03d", static_cast<std::uint32_t>(-5), "-05"},
    {"%1d", 123u, "123"},              // narrower than the number
    {"%10u", 0xFFFFFFFFu, "4294967295"},
    {"%11u", 0xFFFFFFFFu, " 4294967295"},
    {"%010d", 0x80000000u, "-2147483648"},
    {"%00d", 7u, "7"},
    {"%c", 0x141u, "A"},
    {"%5c", 'B', "B"},                 // no width for characters
    {"[%d]", 10u, "[10]"},
    {"%%", 0u, "%"},
    {"100%%", 0u, "100%"},
    {"%7%", 0u, "%"},
    {"%q", 0u, "ERROR"},
    {"%-5d", 7u, "ERROR5d"},           // '-' is unknown; 5d is then literal text
    {"%lu", 7u, "ERRORu"},             // no length modifiers: %l is unknown, u is text
    {"a\nb", 0u, "a\r\nb"},
    {"%d\n\r", 3u, "3\r\n\r"},
    // Wider than 16 octets, with fill: the whole field, nothing lost.
    {"%20d", 1234567890u, "          1234567890"},
    {"%024d", 0x80000000u, "-00000000000002147483648"},
    {"%017x", 0xABCu, "00000000000000abc"},
    {"%029x", 0xABCu, "abc"},          // 15 or more fill characters: none
    // The format ends inside a conversion: reported, and formatting stops at the end.
    {"abc%", 0u, "abcERROR"},
    {"%12", 0u, "ERROR"},
};

TEST_F(Format, Conversions) {
  for (const NumberCase &c : kNumberCases) {
    UARTprintf(c.fmt, c.arg);
    EXPECT_EQ(tx(), c.out) << "format \"" << c.fmt << "\" with " << c.arg;
  }
}

TEST_F(Format, StringsArePaddedOnTheRightAndNeverTruncated) {
  const struct {
    const char *fmt;
    const char *arg;
    const char *out;
  } cases[] = {
      {"%5s|", "ab", "ab   |"},
      {"%3s|", "abcdef", "abcdef|"},
      {"%05s|", "ab", "ab   |"},  // the zero fill is for numbers only
      {"%s|", "", "|"},
      {"%s", "one\ntwo", "one\r\ntwo"},
      {"%s", "50% off %d", "50% off %d"},  // an argument is never a format
      {"%4s|", nullptr, "(null)|"},
  };
  for (const auto &c : cases) {
    UARTprintf(c.fmt, c.arg);
    EXPECT_EQ(tx(), c.out) << "format \"" << c.fmt << "\"";
  }
  for (const std::size_t width : {27u, 52u, 60u}) {  // padding of several writes
    UARTprintf(("%" + std::to_string(width) + "s|").c_str(), "ab");
    EXPECT_EQ(tx(), "ab" + std::string(width - 2u, ' ') + "|") << "width " << width;
  }
}

TEST_F(Format, SeveralConversionsTakeTheirArgumentsInOrder) {
  UARTprintf("x=%d y=%04x s=%s c=%c %q%u", -3, 0x1F, "str", 'z', 7u);
  EXPECT_EQ(tx(), "x=-3 y=001f s=str c=z ERROR7");
  UARTprintf("%c", 0);  // a NUL character is written too
  EXPECT_EQ(tx(), std::string(1, '\0'));
  UARTprintf("");
  EXPECT_EQ(tx(), "");
}

TEST_F(Format, OutputBeyondTheRingIsLostWithoutHarm) {
  sim::uart_tx_fifo_limit(0u, 1u);
  std::string big(1500, 'w');
  UARTprintf("%s!", big.c_str());
  EXPECT_EQ(tx_used() + sim::uart_tx_level(0u), 1023u + 1u);
  EXPECT_EQ(sim::uart_tx_overruns(0u), 0u);
}

}  // namespace
}  // namespace console_test
