// glibc's iconv as the oracle for the encodings it knows.
#pragma once

#include <iconv.h>

#include <string>

// bytes converted from one charset to another; false when iconv refuses.
inline bool Iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buf(in.size() * 8 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || il) return false;
  out->assign(buf.data(), static_cast<size_t>(op - buf.data()));
  return true;
}

// The iconv names of the encodings of the table that iconv knows.
struct IconvName {
  int encoding;
  const char* charset;
};
inline constexpr IconvName kIconvNames[] = {
    {0, "ISO-8859-1"},   {1, "EUC-JP"},       {2, "SHIFT_JIS"},    {3, "EUC-KR"},
    {4, "EUC-CN"},       {5, "BIG5"},         {6, "KOI8-R"},       {7, "CP1251"},
    {8, "UTF-8"},        {9, "ISO-8859-2"},   {10, "ISO-8859-3"},  {11, "ISO-8859-4"},
    {12, "ISO-8859-5"},  {13, "ISO-8859-6"},  {14, "ISO-8859-7"},  {15, "ISO-8859-8"},
    {16, "ISO-8859-9"},  {17, "ISO-8859-10"}, {18, "ISO-8859-15"}, {19, "ISO-2022-JP"},
    {20, "GBK"},
};
