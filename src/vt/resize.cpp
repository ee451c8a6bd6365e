#include "vt/resize.h"

#include <cstdlib>

#include "windows/window.h"

mchar mchar_blank = {' ', 0, 0, 0, 0};
mchar mchar_so = {' ', A_SO, 0, 0, 0};
mchar mchar_null = {0, 0, 0, 0, 0};

unsigned char* blank = nullptr;
unsigned char* null = nullptr;
int maxwidth = 0;

mline mline_blank;
mline mline_null;
mline mline_old;
mline mline_zero;

int compacthist = 0;
