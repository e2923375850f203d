// ASCII case-insensitive comparison, for texts that are not locale words: config keys, hex digests.
#pragma once

// True when both texts exist and match with A-Z folded to a-z.
bool text_equals_nocase(const char* a, const char* b);
