/*
 * Byte-by-byte C string equality that folds only ASCII capitals to lower case.
 */
#include "services/text_compare.h"

static char fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

bool text_equals_nocase(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}
