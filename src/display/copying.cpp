// The copying terms of the program, in the words the copying-terms page
// shows.  They follow the licence in the LICENSE file of the sources; a
// change of licence is made here and there, nowhere else.
#include "display/help.h"

const char cpmsg[] =
    "\n"
    "plexer version %v\n"
    "\n"
    "Copyright (c) 2026 the plexer developers\n"
    "\n"
    "plexer is free software under the MIT License.  Anyone who has a copy may use it, copy it, change it, merge it "
    "into other work, publish, distribute, sublicense and sell copies of it, free of charge, and may let others do "
    "the same, provided that the copyright line above and the licence's permission notice come with every copy or "
    "substantial part of the program.\n"
    "\n"
    "plexer comes with NO WARRANTY of any kind, express or implied, not even of merchantability, of fitness for a "
    "particular purpose or of non-infringement.  The authors and copyright holders are not liable for any claim, "
    "damages or other liability that arises from the program, its use or other dealings in it.\n"
    "\n"
    "The full licence text is in the file LICENSE that comes with the sources of plexer; it is also published as "
    "\"The MIT License\" by the Open Source Initiative at https://opensource.org/license/mit.\n"
    "\n"
    "Send bug reports, fixes and suggestions to the plexer developers through the issue tracker of the project "
    "that published your copy.\n";
