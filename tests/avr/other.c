/* The second file of the two-file firmware: includes the same pictures and
 * sends them again. */
#include "pictures.h"
#include "show.h"

void showOther(void) { PICTURES }
