/*
 * Checks that Base64Encode and Base64Decode invert each other, that decoding accepts a single
 * spelling per byte string, and that its last argument caps the output size.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The test vectors of RFC 4648, and bytes that use every bit.
TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\0\xff\xfe\x80", 4), "AP/+gA=="},
               {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    // Old content shows that decoding replaces the string instead of appending to it.
    std::string out = "left over";
    EXPECT_TRUE(Base64Decode(c.text, &out, 100)) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; i++) all.push_back(static_cast<char>(i));
  std::string out;
  ASSERT_TRUE(Base64Decode(Base64Encode(all), &out, all.size()));
  EXPECT_EQ(out, all);
}

// "Zh==" fails because h is 33, binary 100001, and the four low bits that padding discards must be
// zero; g is 32, so "Zg==" passes. A refusal also has to clear the output.
TEST(Base64, RefusesAnythingButCanonicalBase64) {
  for (const char* bad : {"Zg", "Zg=", "Zm9vY", "Zm 9v", "Zm9v\n", "Zm9-", "Zm9_", "=Zm9", "Zg==Zg==",
                          "Z===", "Zh==", "Zm9=", "Zm9v\x80YmFy"}) {
    std::string out = "left over";
    EXPECT_FALSE(Base64Decode(bad, &out, 100)) << bad;
    EXPECT_TRUE(out.empty()) << bad;
  }
}

// The bound is on the decoded bytes, padding counted out.
TEST(Base64, RefusesMoreThanTheLimit) {
  std::string out;
  EXPECT_TRUE(Base64Decode("Zm9vYg==", &out, 4));
  // Two groups give 6 bytes, less 2 for padding: 4, one over this limit.
  EXPECT_FALSE(Base64Decode("Zm9vYg==", &out, 3));
  EXPECT_TRUE(Base64Decode("Zm9vYmE=", &out, 5));
  EXPECT_FALSE(Base64Decode("Zm9vYmE=", &out, 4));
  EXPECT_TRUE(Base64Decode("", &out, 0));
}

}  // namespace
