/*
 * Replaces the layer's choice of line scan with one that counts each question and can refuse AVX2.
 */
#include "tests/support/scan_choice_seam.h"

#include "textio/line_scan.h"

namespace textio {

bool testing::narrow_scan_only = false;
int testing::scan_choices_asked = 0;

#if defined(__SSE2__)
bool line_scan::wide_scan_chosen() {
    ++testing::scan_choices_asked;
    return !testing::narrow_scan_only && avx2::usable();
}
#endif

}  // namespace textio
