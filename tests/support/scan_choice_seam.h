// The scan seam of the test build: linked into a test program in front of the layer's own
// choice (textio/scan_choice.cpp), it lets the test choose the scan that read_line takes
// from the next open for input on.
#pragma once

namespace textio::testing {

// While true, every open for input takes the SSE2 scan, whatever the processor has; while
// false, the layer's own choice. No effect on a build without SSE2, which has one scan.
extern bool narrow_scan_only;

// How many times the layer asked for its choice.
extern int scan_choices_asked;

}  // namespace textio::testing
