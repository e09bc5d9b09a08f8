// The frontbuffer as the page and dirty-cell code see it. Screen presentation owns the
// frontbuffer and installs its two routines here; until it does, there is none.
#pragma once

struct Page;

using GetFrontbufferFn = Page* (*)();
using SetFrontbufferFn = void (*)(Page* page);

void SetFrontbufferAccess(GetFrontbufferFn get, SetFrontbufferFn set);
Page* CurrentFrontbuffer();
void DetachFrontbuffer();  // SetFrontbuffer with a null page
void SetFrontbufferPage(Page* page);
