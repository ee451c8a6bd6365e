// The encoding table and the conversions between encodings: decoding input
// and pasted bytes, encoding characters for windows and terminals, and the
// recoding of cells and lines between UTF-8 and the other encodings.
#pragma once

struct mchar;
struct mline;
struct Window;

inline constexpr int NUM_ENCODINGS = 21;
inline constexpr int ENC_EUCJP = 1;
inline constexpr int ENC_SJIS = 2;
inline constexpr int ENC_EUCKR = 3;
inline constexpr int ENC_EUCCN = 4;
inline constexpr int ENC_BIG5 = 5;
inline constexpr int ENC_GBK = 20;

inline constexpr int FONT_BIG5 = 24;
inline constexpr int FONT_GBK = 25;

// A decoded character: font << DECODED_FONT_SHIFT | code (two-byte codes
// first << 8 | second).  The shift leaves room for every Unicode value.
inline constexpr int DECODED_FONT_SHIFT = 21;
inline constexpr int DECODED_CODE_MASK = (1 << DECODED_FONT_SHIFT) - 1;

// Letters and digits compared without case, others skipped; given may be a
// prefix of name.
bool encmatch(const char* given, const char* name);
// The number of an encoding name, 0 for "off" and the empty name, -1 when
// unknown.  Loads the encoding's translation files.
int FindEncoding(const char* name);
// The encoding of a locale's character set (nl_langinfo's name), -1 when
// none of the table fits.
int LocaleEncoding(const char* codeset);
const char* EncodingName(int e);   // null above 20
int EncodingDefFont(int e);        // -1 for UTF-8
const char* EncodingFonts(int e);  // the fonts the encoding carries

bool CanEncodeFont(int e, int font);
// Whether a cell in xs..xe of ml with font 0 shows a byte differently in
// e's default font than as Latin-1.
bool ContainsSpecialDeffont(const mline* ml, int xs, int xe, int e);

// The JIS X 0208 row << 8 | column of a Shift JIS pair, or -1 when second
// cannot follow a lead byte.
int SjisToJis(int lead, int second);
// The Shift JIS pair lead << 8 | second of a JIS X 0208 row and column.
int JisToSjis(int row, int col);

// Decodes one byte of encoding e: a character, -1 while a character is
// incomplete, or -2 when the byte breaks the open sequence (take a
// replacement and offer the byte again).
int DecodeChar(int c, int e, int* state);
// Writes decoded character c in encoding e; c = -1 returns to ASCII when
// *state (the designated font, or null) is not.  Without a buffer only
// counts.  At most ENCODED_MAX bytes.
inline constexpr int ENCODED_MAX = 8;
int EncodeChar(char* buf, int c, int e, int* state);
// Recodes len bytes from encoding from into to (the same encoding: copied);
// without a buffer only measures.  Returns the length.
int RecodeBuf(const char* buf, int len, int from, int to, char* out);

// The terminal bytes for byte c of a character in font, in a display's
// encoding e: *pre gets up to two bytes to send first, *second the
// changed pending second byte.  Returns the byte to send.
int PrepareEncoded(int c, int e, int font, int* second, char* pre, int* npre);

// Recoding (only to or from UTF-8).
int recode_char(int c, int to_utf, int font);
int recode_char_dw(int c, int* c2, int to_utf, int font);
int recode_char_to_encoding(int c, int e);
int recode_char_dw_to_encoding(int c, int* c2, int e);
mchar recode_mchar(const mchar& mc, int from, int to);
// The line recoded into one of two scratch lines (or ml itself when nothing
// changes); the attribute and colour planes are shared with ml.
const mline* recode_mline(const mline* ml, int width, int from, int to);
