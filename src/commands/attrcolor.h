// Attribute-and-colour descriptions ("+b", "= kw", ".R") as packed values:
// attribute set/clear bits in 0-15, colour change in 16 and up.
#pragma once

// s2 is an optional separate colour part.  With report set, errors become
// messages.  Returns the packed value or -1.
int ParseAttrColor(const char* s1, const char* s2, int report);
