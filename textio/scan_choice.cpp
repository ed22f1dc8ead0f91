// The layer's choice of its scan for line ends, in a file of its own so that the test
// build can link a choice in front of it (tests/support/scan_choice_seam.cpp).
#include "textio/line_scan.h"

#if defined(__SSE2__)
bool textio::line_scan::wide_scan_chosen() { return avx2::usable(); }
#endif
