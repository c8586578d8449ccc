/*
 * Holds the plain-edits switch, off until a caller turns it on.
 */
#include "kit/ui/CodeTextRowBefore.h"

bool CodeTextRowBefore::s_plain = false;
